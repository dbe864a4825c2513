// The adapter widget under test. Its code runs as the body of this
// constructor: it may set this.requiredScripts (files of the web
// application's "app" folder), this.init(element, properties) and
// this.update(name, value).
function ZelAdapterWidget() {
{{AdapterWidget_JSCode_Placeholder}}
}
