/*
 * Exercises a property manager through its public calls: creating typed entries, setting
 * attributes and values, reading back text, nesting entries and destroying them at once or in
 * slices. It also checks the queue of sliced work and a validator for numbers typed as text. Table
 * tests pair a slot with a same-named `_data` slot, and Qt Test runs the slot once for each row
 * with columns fetched by name. Managers are built inside each test, but the sliced work queue is
 * reached through free functions and outlives a single test. A test that queues work therefore
 * drains it through the event loop before it returns.
 */
#include "dispose_later.h"
#include "number_string_validator.h"
#include "tree_property_browser.h"
#include "variant_property_manager.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
// Initialised before `main` runs, so `groupTypeId()` has to work while no application object
// exists yet.
const int kGroup = VariantPropertyManager::groupTypeId();
}

class TestVariantPropertyManager : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared here and does not run a slot ending in
    // `_data` as a test of its own.
    void typeIdsAreDistinct();
    void createsEachType_data();
    void createsEachType();
    void refusesTypesItCannotShow();
    void valueChangedOncePerChange();
    void propertyDestroyedWhileStillKnown();
    void clearLaterTellsAndDeletesOnLaterTurns();
    void slicedWorkRunsOnLaterTurns();
    void disposalFreesSomethingEveryStep();
    void subPropertiesKeepOrderAndRefuseCycles();
    void displayText_data();
    void displayText();
    void numberStringValidator_data();
    void numberStringValidator();
};

void TestVariantPropertyManager::typeIdsAreDistinct()
{
    const QList<int> ids{VariantPropertyManager::groupTypeId(), VariantPropertyManager::enumTypeId(),
                         VariantPropertyManager::numberStringTypeId(), VariantPropertyManager::labelInfoTypeId(),
                         VariantPropertyManager::imageFileDataTypeId()};
    // A set drops duplicates, so its size equals the list's only when no two ids are the same.
    QCOMPARE(QSet<int>(ids.cbegin(), ids.cend()).size(), ids.size());
    for (int id : ids) {
        QVERIFY(id >= QMetaType::User); // never one of Qt's own value types
        // Both sides are booleans: the group id must match the first entry of the list and none of
        // the later ones.
        QCOMPARE(VariantPropertyManager::groupTypeId() == id, id == ids.first());
    }
}

void TestVariantPropertyManager::createsEachType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("attributes");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("text");

    // The entry is read-only, yet the value set by code must arrive: `readOnly` does not block
    // `setValue`.
    QTest::newRow("bool") << int(QMetaType::Bool) << QVariantMap{{"readOnly", true}} << QVariant(true) << QVariant(true)
                          << "True";
    // The value goes in as text and must come out as the integer 7, so setting converts to the
    // type of the entry.
    QTest::newRow("int") << int(QMetaType::Int) << QVariantMap{{"minimum", 0}, {"maximum", 10}} << QVariant("7")
                         << QVariant(7) << "7";
    // `decimals` shapes only the text: 1.5 is stored unchanged and shown padded to three places as
    // 1.500.
    QTest::newRow("double") << int(QMetaType::Double) << QVariantMap{{"decimals", 3}} << QVariant(1.5)
                            << QVariant(1.5) << "1.500";
    QTest::newRow("string") << int(QMetaType::QString)
                            << QVariantMap{{"regExp", QRegularExpression("^[a-z]*$")}, {"echoMode", 0}}
                            << QVariant("abc") << QVariant("abc") << "abc";
    // The number in parentheses is the alpha channel, which is 255 for a colour built from red,
    // green and blue alone.
    QTest::newRow("color") << int(QMetaType::QColor) << QVariantMap{} << QVariant(QColor(255, 0, 0))
                           << QVariant(QColor(255, 0, 0)) << "[255, 0, 0] (255)";
    QFont font("Sans");
    font.setPointSize(11);
    QTest::newRow("font") << int(QMetaType::QFont) << QVariantMap{} << QVariant(font) << QVariant(font)
                          << "[Sans, 11]";
    QTest::newRow("point") << int(QMetaType::QPoint) << QVariantMap{} << QVariant(QPoint(3, -4))
                           << QVariant(QPoint(3, -4)) << "3, -4";
    QTest::newRow("size") << int(QMetaType::QSize) << QVariantMap{} << QVariant(QSize(30, 40))
                          << QVariant(QSize(30, 40)) << "30 x 40";
    QTest::newRow("rect") << int(QMetaType::QRect) << QVariantMap{} << QVariant(QRect(1, 2, 3, 4))
                          << QVariant(QRect(1, 2, 3, 4)) << "1, 2, 3 x 4";
    // The value is an index into `enumNames`, counted from 0, so 2 picks the third name. That name
    // is the ordinary word "null", which must be shown like any other.
    QTest::newRow("enum") << VariantPropertyManager::enumTypeId()
                          << QVariantMap{{"enumNames", QStringList{"off", "on", "null"}}} << QVariant(2)
                          << QVariant(2) << "null";
    // The limits come as text and as a 64-bit number, and both must be kept as attributes. The
    // integer 12 is stored as the text "12", and `%1` in the format is replaced by it; the
    // "[0,256]" in the result is literal text from the format, not built from the limits.
    QTest::newRow("number string")
        << VariantPropertyManager::numberStringTypeId()
        << QVariantMap{{"minimum", "0"}, {"maximum", QVariant::fromValue<quint64>(256)}, {"numberType", 130},
                       {"decimals", 2}, {"displayFormat", "%1 degF [0,256]"}, {"defaultVal", "5"}, {"readOnly", false}}
        << QVariant(12) << QVariant("12") << "12 degF [0,256]";
    // This type accepts values of different kinds: a rectangle here, text in the next row. The
    // rectangle is shown in the same form as for a plain `QRect` entry.
    QTest::newRow("label info") << VariantPropertyManager::labelInfoTypeId()
                                << QVariantMap{{"iconPath", "images/icons/x16/link.png"}, {"placeHolder", "(click)"}}
                                << QVariant(QRect(0, 0, 5, 6)) << QVariant(QRect(0, 0, 5, 6)) << "0, 0, 5 x 6";
    QTest::newRow("label info placeholder") << VariantPropertyManager::labelInfoTypeId()
                                            << QVariantMap{{"placeHolder", "(click to edit...)"}} << QVariant("")
                                            << QVariant("") << "(click to edit...)";
    QTest::newRow("image file") << VariantPropertyManager::imageFileDataTypeId() << QVariantMap{}
                                << QVariant("images/a.png") << QVariant("images/a.png") << "images/a.png";
    // A group carries no value, so setting 5 must leave it with an invalid `QVariant` and no text.
    QTest::newRow("group") << kGroup << QVariantMap{} << QVariant(5) << QVariant() << "";
}

// Runs one row through the whole life of an entry: create it, look it up, set attributes, value
// and tool tip, then read everything back.
void TestVariantPropertyManager::createsEachType()
{
    QFETCH(int, type);
    QFETCH(QVariantMap, attributes);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    QFETCH(QString, text);

    VariantPropertyManager manager;
    VariantProperty* property = manager.addProperty(type, "entry");
    QVERIFY(property);
    QCOMPARE(property->propertyType(), type);
    QCOMPARE(property->propertyName(), QString("entry"));
    // Looking an entry up by its base pointer must give the very same object, not a copy or a
    // wrapper.
    QCOMPARE(manager.variantProperty(property), property);
    QCOMPARE(property->hasValue(), type != kGroup);
    // Attributes go in before the value, so that limits, names and formats are already in force
    // when the value is converted and shown.
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        property->setAttribute(it.key(), it.value());
    property->setValue(value);
    property->setToolTip("tip");

    // Read back only after the value and tool tip were set, which also shows that neither of them
    // disturbs the attributes.
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        QCOMPARE(property->attributeValue(it.key()), it.value());
    QCOMPARE(property->value(), expected);
    QCOMPARE(property->valueText(), text);
    QCOMPARE(property->toolTip(), QString("tip"));
}

void TestVariantPropertyManager::refusesTypesItCannotShow()
{
    VariantPropertyManager manager;
    // The list mixes the invalid type, real Qt types without an editor here, a negative id, and
    // 130, which other rows use as a `numberType` and which must not pass as a type id.
    for (int type : {int(QMetaType::UnknownType), int(QMetaType::QDateTime), int(QMetaType::QStringList), -1, 130})
        QVERIFY2(!manager.addProperty(type, "x"), qPrintable(QString::number(type)));
    // A refused type must leave no half-made entry behind in the manager.
    QVERIFY(manager.properties().isEmpty());
}

void TestVariantPropertyManager::valueChangedOncePerChange()
{
    VariantPropertyManager manager;
    VariantProperty* number = manager.addProperty(QMetaType::Int, "n");
    VariantProperty* text = manager.addProperty(VariantPropertyManager::numberStringTypeId(), "t");
    // The spy starts after both entries exist, so its count covers only the sets below.
    QSignalSpy spy(&manager, &VariantPropertyManager::valueChanged);

    number->setValue(5);
    QCOMPARE(spy.count(), 1);
    // The signal carries the entry as a `Property*` first and the converted value second.
    QCOMPARE(spy.at(0).at(0).value<Property*>(), number);
    QCOMPARE(spy.at(0).at(1), QVariant(5));

    number->setValue("5"); // the same value after conversion
    number->setValue(QColor(Qt::red)); // cannot be converted: ignored
    // An invalid `QVariant` is ignored as well; it does not reset the entry, which still holds 5
    // below.
    number->setValue(QVariant());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(number->value(), QVariant(5));

    // The number 1.25 is converted to text before it is stored, and the signal carries that text
    // rather than the number that was passed in.
    text->setValue(1.25); // a programmatic set is reported like an edit
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(1), QVariant("1.25"));
    // Setting through the manager follows the same rule as setting through the entry: equal text
    // means no second signal.
    manager.setValue(text, "1.25");
    QCOMPARE(spy.count(), 2);
}

// Deletes entries one by one, then the rest through `clear()`, and checks at each stage that the
// manager, the group and the browser agree on what is left.
void TestVariantPropertyManager::propertyDestroyedWhileStillKnown()
{
    VariantPropertyManager manager;
    VariantProperty* group = manager.addProperty(kGroup, "g");
    VariantProperty* first = manager.addProperty(QMetaType::QString, "a");
    VariantProperty* second = manager.addProperty(QMetaType::QString, "b");
    group->addSubProperty(first);
    group->addSubProperty(second);
    TreePropertyBrowser browser;
    browser.addProperty(group);

    // Both locals are captured by reference below and go out of scope before `manager` does. The
    // `clear()` at the end of the test empties the manager first, so its destructor has no entry
    // left to report to the lambda.
    QList<Property*> destroyed;
    bool knownWhileReported = true;
    // This receiver runs in the middle of a deletion. It checks that the manager still finds the
    // entry, then tries to write to it.
    connect(&manager, &VariantPropertyManager::propertyDestroyed, this, [&](Property* property) {
        destroyed.append(property);
        knownWhileReported = knownWhileReported && manager.variantProperty(property) == property;
        // A value set from a receiver does not touch an entry that is going.
        manager.setValue(property, "late");
    });
    QSignalSpy changes(&manager, &VariantPropertyManager::valueChanged);

    delete first;
    // The report comes during `delete` itself, not on a later turn of the event loop.
    QCOMPARE(destroyed, QList<Property*>{first});
    QVERIFY(knownWhileReported);
    QCOMPARE(group->subProperties(), QList<Property*>{second});
    // The browser must drop its item for the deleted child on its own, leaving one child under the
    // group.
    QCOMPARE(browser.topLevelItem(group)->children().size(), 1);
    QVERIFY(!manager.variantProperty(first));

    delete group; // children are not deleted with their group
    // Two reports so far, `first` and `group`. A third here would mean that `second` had been
    // deleted along with its group.
    QCOMPARE(destroyed.size(), 2);
    QVERIFY(browser.properties().isEmpty());
    // The link is cut from the child's side too; otherwise `second` would keep a pointer to a
    // deleted group.
    QVERIFY(second->parentProperties().isEmpty());
    QCOMPARE(manager.variantProperty(second), second);

    // Only `second` is left, so `clear()` brings the number of reports from two to three.
    manager.clear();
    QCOMPARE(destroyed.size(), 3);
    QVERIFY(manager.properties().isEmpty());
    // The receiver called `setValue` during each of the three reports, and none of those calls may
    // have come out as a change.
    QCOMPARE(changes.count(), 0);
}

namespace {
// Turns the event loop until the queue of sliced work is empty. It returns only if the queued
// steps finish in the end, so a step that always asks for another turn would keep it looping.
void finishSlicedWork()
{
    while (hasSlicedWork())
        QCoreApplication::processEvents();
}
} // namespace

void TestVariantPropertyManager::clearLaterTellsAndDeletesOnLaterTurns()
{
    // Declared before `manager` because the lambda below refers to them: `fresh` is still in the
    // manager at the end of the test, and a report made while the manager is destroyed must find
    // them alive.
    QList<Property*> destroyed;
    bool knownWhileReported = true;
    VariantPropertyManager manager;
    VariantProperty* group = manager.addProperty(kGroup, "g");
    VariantProperty* first = manager.addProperty(QMetaType::QString, "a");
    VariantProperty* second = manager.addProperty(QMetaType::QString, "b");
    group->addSubProperty(first);
    group->addSubProperty(second);
    connect(&manager, &VariantPropertyManager::propertyDestroyed, this, [&](Property* property) {
        destroyed.append(property);
        knownWhileReported = knownWhileReported && manager.variantProperty(property) == property;
    });

    manager.clearLater();
    // Out of the manager at once, told and deleted later.
    QVERIFY(manager.properties().isEmpty());
    // Between the clear and its own report an entry cannot be looked up; during the report it can,
    // which `knownWhileReported` checks.
    QVERIFY(!manager.variantProperty(group));
    QVERIFY(destroyed.isEmpty());
    manager.setValue(first, "late"); // not known: not changed
    // The object still exists and may be read, but the late set through the manager was dropped,
    // so its value is still the invalid one.
    QCOMPARE(first->value(), QVariant());

    // One deleted by its holder meanwhile is told once and not deleted again.
    delete second;
    // Deleting an entry directly reports it straight away, ahead of the queued work, so `second`
    // comes first in the list.
    QCOMPARE(destroyed, QList<Property*>{second});
    // Added while the clear is still pending: the queued work must stick to the entries it took
    // over and not empty whatever the manager holds by then.
    VariantProperty* fresh = manager.addProperty(QMetaType::QString, "c");
    finishSlicedWork();
    // Three reports for three cleared entries: `second` from the direct delete, then `group` and
    // `first` from the queue. A fourth would mean that one was told twice.
    QCOMPARE(destroyed.size(), 3);
    QCOMPARE(destroyed.at(1), group); // the parentless entry first
    QCOMPARE(destroyed.at(2), first);
    QVERIFY(knownWhileReported);
    // An entry made after the clear stays.
    QCOMPARE(manager.properties(), QSet<Property*>{fresh});

    // Entries not deleted yet when the manager goes are deleted with it.
    auto* other = new VariantPropertyManager;
    VariantProperty* kept = other->addProperty(QMetaType::QString, "k");
    QSignalSpy told(other, &VariantPropertyManager::propertyDestroyed);
    // The queue is deliberately not drained here, so the manager goes while its entry is still
    // waiting to be deleted.
    other->clearLater();
    delete other;
    QCOMPARE(told.count(), 1);
    // Only the address is compared, because the entry is already gone. The cast to the base class
    // matches the pointer type that the signal carries.
    QCOMPARE(told.first().at(0).value<Property*>(), static_cast<Property*>(kept));
    // Whatever is still queued must cope with the manager being gone, and the next test needs an
    // empty queue.
    finishSlicedWork();
}

void TestVariantPropertyManager::slicedWorkRunsOnLaterTurns()
{
    // Each turn gives the queued steps one slice: a step that is never done
    // in time goes on on the next turns, the others after it.
    int turnsLeft = 3;
    // The queued steps hold references to these locals, so the queue has to be drained before this
    // function returns.
    QList<int> order;
    // A step returns false to be called again and true once it is done. Here `turnsLeft` goes 3,
    // 2, 1, 0, so the step runs three times and is finished on the third.
    runInSlices([&](const QDeadlineTimer&) {
        order << 1;
        return --turnsLeft == 0;
    });
    runInSlices([&](const QDeadlineTimer&) {
        order << 2;
        return true;
    });
    // Queuing a step must not run it on the spot, even when nothing else is waiting.
    QVERIFY(order.isEmpty());
    QVERIFY(hasSlicedWork());
    finishSlicedWork();
    // The unfinished step keeps its place at the front: the second one waits for all three runs of
    // the first instead of taking turns with it.
    QCOMPARE(order, (QList<int>{1, 1, 1, 2}));

    // A container is emptied a slice at a time and freed.
    QHash<int, QString> big;
    for (int i = 0; i < 50000; ++i)
        big.insert(i, QString::number(i));
    // The container is moved into the queue, which then owns the entries; freeing them is left to
    // later turns, as the check below shows.
    disposeLater(std::move(big));
    QVERIFY(hasSlicedWork());
    finishSlicedWork();
    QVERIFY(!hasSlicedWork());
}

namespace {

// Fills the container with `n` entries whose values are watched, disposes of
// it with steps that each start past their deadline, and returns the number
// of steps taken; `freed` tells whether every value is gone.
template <typename Container, typename Insert>
int disposeLate(int n, Insert insert, bool* freed)
{
    Container items;
    // Weak pointers do not keep the values alive, so they expire exactly when the last owner of a
    // value lets go.
    QList<std::weak_ptr<int>> watched;
    for (int i = 0; i < n; ++i) {
        // The local owner ends with each pass of the loop, which leaves the container as the only
        // one holding the value.
        auto value = std::make_shared<int>(i);
        watched << value;
        insert(items, i, value);
    }
    SlicedDisposal<Container> disposal(std::move(items));
    int steps = 0;
    // A deadline of 0 has already expired when the step begins. The limit on `steps` ends the loop
    // if no step makes progress, so that such a case shows up as a failed count instead of a hang.
    while (!disposal.step(QDeadlineTimer(0)) && steps < n)
        ++steps;
    *freed = std::all_of(watched.cbegin(), watched.cend(), [](const std::weak_ptr<int>& w) { return w.expired(); });
    // The call that ended the loop is not in `steps`, hence the 1. A disposal that never finishes
    // gives n + 1, far above the limit checked by the caller.
    return steps + 1;
}

} // namespace

void TestVariantPropertyManager::disposalFreesSomethingEveryStep()
{
    // A step that starts with its slice already spent still takes out a batch:
    // a large container is never stuck looking for where to start.
    const int n = 20000;
    // Integer division drops a partial batch; the extra 2 leaves room for that one and for a last
    // step that only finds nothing left. The map below is held to the same limit, so its batches
    // may not be smaller than those of the hash.
    const int most = n / SlicedDisposal<QHash<int, int>>::kBatch + 2;
    bool freed = false;
    using Value = std::shared_ptr<int>;
    // Multiplying by 7919 spreads the keys while keeping them distinct. The largest is 19999 *
    // 7919 = 158372081, which still fits a 32-bit `int`; a larger `n` or factor must not overflow
    // it.
    const int hashSteps = disposeLate<QHash<int, Value>>(
        n, [](QHash<int, Value>& c, int i, const Value& v) { c.insert(i * 7919, v); }, &freed);
    QVERIFY2(hashSteps <= most, qPrintable(QString::number(hashSteps)));
    QVERIFY(freed);
    // The map gets its keys in rising order and has to meet the same demand; `freed` is written
    // anew by this call.
    const int mapSteps
        = disposeLate<QMap<int, Value>>(n, [](QMap<int, Value>& c, int i, const Value& v) { c.insert(i, v); }, &freed);
    QVERIFY2(mapSteps <= most, qPrintable(QString::number(mapSteps)));
    QVERIFY(freed);
}

void TestVariantPropertyManager::subPropertiesKeepOrderAndRefuseCycles()
{
    VariantPropertyManager manager;
    VariantProperty* group = manager.addProperty(kGroup, "g");
    VariantProperty* inner = manager.addProperty(kGroup, "inner");
    VariantProperty* a = manager.addProperty(QMetaType::Int, "a");
    VariantProperty* b = manager.addProperty(QMetaType::Int, "b");
    VariantProperty* c = manager.addProperty(QMetaType::Int, "c");

    group->addSubProperty(a);
    group->addSubProperty(c);
    // The second argument is the entry to insert after, and a null pointer means the front. The
    // list goes from a, c to a, b, c and then to inner, a, b, c.
    group->insertSubProperty(b, a);
    group->insertSubProperty(inner, nullptr);
    QCOMPARE(group->subProperties(), (QList<Property*>{inner, a, b, c}));

    group->addSubProperty(a); // already there
    inner->addSubProperty(group); // would make a cycle
    // A group inside itself is the shortest cycle and is refused like the longer one above.
    // Refusals are silent: the lists simply stay as they were.
    group->addSubProperty(group);
    QCOMPARE(group->subProperties().size(), 4);
    QVERIFY(inner->subProperties().isEmpty());

    group->removeSubProperty(b);
    QCOMPARE(group->subProperties(), (QList<Property*>{inner, a, c}));
    // Removing only takes the two apart: `b` still exists, and its own list of parents is updated
    // together with the group's list of children.
    QVERIFY(b->parentProperties().isEmpty());
}

void TestVariantPropertyManager::displayText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("attributes");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");

    const int number = VariantPropertyManager::numberStringTypeId();
    QTest::newRow("unit and range") << number << QVariantMap{{"displayFormat", "%1 degF [0,100]"}}
                                    << QVariant("72.50") << "72.50 degF [0,100]";
    // The value is kept as text and not turned into a number, so the leading zero and the hex
    // letters survive.
    QTest::newRow("buffer") << number << QVariantMap{{"displayFormat", "0x%1"}, {"numberType", 256}}
                            << QVariant("0a1b") << "0x0a1b";
    // The inserted value must not be searched for markers again: the `%2` inside it is plain text,
    // and so is the single percent sign in the format.
    QTest::newRow("value holding percent signs")
        << int(QMetaType::QString) << QVariantMap{{"displayFormat", "%1 %"}} << QVariant("50%2") << "50%2 %";
    // Without `%1` the format has no place for the value, so the value is shown alone instead of
    // the format hiding it.
    QTest::newRow("format without marker") << int(QMetaType::QString) << QVariantMap{{"displayFormat", "fixed"}}
                                           << QVariant("v") << "v";
    // The mask is eight bullets for a value of six characters, so the text does not give away the
    // length.
    QTest::newRow("password") << int(QMetaType::QString) << QVariantMap{{"echoMode", 2}} << QVariant("secret")
                              << QString(8, QChar(0x2022));
    QTest::newRow("read-only password") << int(QMetaType::QString) << QVariantMap{{"echoMode", 2}, {"readOnly", true}}
                                        << QVariant("secret") << QString(8, QChar(0x2022));
    // The value is masked first and then put into the format, so the brackets stay readable. Four
    // characters give eight bullets as well.
    QTest::newRow("password with format") << number << QVariantMap{{"echoMode", 3}, {"displayFormat", "[%1]"}}
                                          << QVariant("1234") << "[" + QString(8, QChar(0x2022)) + "]";
    QTest::newRow("no echo") << int(QMetaType::QString) << QVariantMap{{"echoMode", 1}} << QVariant("secret") << "";
    // Index 3 lies beyond the single name in the list and must give empty text instead of reading
    // past its end.
    QTest::newRow("enum out of range") << VariantPropertyManager::enumTypeId()
                                       << QVariantMap{{"enumNames", QStringList{"a"}}} << QVariant(3) << "";
}

void TestVariantPropertyManager::displayText()
{
    QFETCH(int, type);
    QFETCH(QVariantMap, attributes);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);

    VariantPropertyManager manager;
    VariantProperty* property = manager.addProperty(type, "p");
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        property->setAttribute(it.key(), it.value());
    property->setValue(value);
    // Asks the manager for the text, whereas `createsEachType` asks the entry through
    // `valueText()`.
    QCOMPARE(manager.displayText(property), shown);
}

void TestVariantPropertyManager::numberStringValidator_data()
{
    QTest::addColumn<int>("numberType");
    QTest::addColumn<QVariant>("minimum");
    QTest::addColumn<QVariant>("maximum");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("regExp");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");

    const int bad = QValidator::Invalid;
    const int partial = QValidator::Intermediate;
    const int good = QValidator::Acceptable;
    const QVariant none;
    // Limits may come as text or as a number: the byte rows pair the text "0" with this 64-bit
    // value.
    const QVariant byteMax = QVariant::fromValue<quint64>(255);
    // "3." does not match this pattern in full but can still grow into a match, so such input must
    // be partial and not refused.
    const QString real = "^-?[0-9]+(\\.[0-9]+)?$";

    QTest::newRow("int ok") << 2 << none << none << -1 << "" << "-123" << good;
    QTest::newRow("int letters") << 2 << none << none << -1 << "" << "12a" << bad;
    QTest::newRow("int point") << 2 << none << none << -1 << "" << "1.5" << bad;
    QTest::newRow("int sign only") << 2 << none << none << -1 << "" << "-" << partial;
    QTest::newRow("int empty") << 2 << none << none << -1 << "" << "" << partial;
    // 2147483648 is 2^31, one more than a signed 32-bit integer can hold. The row for the wider
    // type below accepts the same digits and fails only at 2^63.
    QTest::newRow("int beyond 32 bits") << 2 << none << none << -1 << "" << "2147483648" << bad;
    QTest::newRow("int null") << 2 << none << none << -1 << "" << "null" << bad;
    QTest::newRow("long beyond 32 bits") << 4 << none << none << -1 << "" << "2147483648" << good;
    QTest::newRow("long beyond 64 bits") << 4 << none << none << -1 << "" << "9223372036854775808" << bad;
    QTest::newRow("byte max") << 130 << QVariant("0") << byteMax << -1 << "" << "255" << good;
    QTest::newRow("byte over max") << 130 << QVariant("0") << byteMax << -1 << "" << "256" << bad;
    QTest::newRow("byte under min") << 130 << QVariant("0") << byteMax << -1 << "" << "-1" << bad;
    // With no limits set, this type takes values up to 65535, beyond the signed 16-bit maximum of
    // 32767, and refuses 65536.
    QTest::newRow("short unsigned form") << 130 << none << none << -1 << "" << "65535" << good;
    QTest::newRow("short too big") << 130 << none << none << -1 << "" << "65536" << bad;
    // 5 is below the minimum of 10, but one more digit can bring it into range, as in 50. Input
    // above the maximum is refused at once, since more digits only make it larger.
    QTest::newRow("below positive min grows") << 2 << QVariant("10") << QVariant("99") << -1 << "" << "5" << partial;
    QTest::newRow("max as text") << 2 << none << QVariant("100") << -1 << "" << "101" << bad;
    QTest::newRow("double ok") << 6 << none << none << 2 << real << "-3.25" << good;
    QTest::newRow("double too many decimals") << 6 << none << none << 2 << real << "3.257" << bad;
    QTest::newRow("double trailing point") << 6 << none << none << 2 << real << "3." << partial;
    QTest::newRow("double exponent") << 6 << none << none << -1 << "" << "1e5" << bad;
    QTest::newRow("double over max") << 6 << QVariant("0") << QVariant("100") << 2 << real << "100.5" << bad;
    QTest::newRow("double in range") << 6 << QVariant("0") << QVariant("100") << 2 << real << "99.99" << good;
    QTest::newRow("double null refused by pattern") << 6 << none << none << 2 << real << "null" << bad;
    QTest::newRow("double null allowed") << 6 << none << none << 2 << "" << "null" << good;
    QTest::newRow("double null prefix") << 6 << none << none << 2 << "" << "nu" << partial;
    QTest::newRow("double null typo") << 6 << none << none << 2 << "" << "nil" << bad;
    // A 1 with 39 zeros is 10^39, above the largest finite `float` of about 3.4 * 10^38, though a
    // `double` could hold it.
    QTest::newRow("float beyond float") << 135 << none << none << -1 << "" << "1" + QString(39, '0') << bad;
    QTest::newRow("float null allowed") << 135 << none << none << 1 << "" << "null" << good;
    QTest::newRow("hex ok") << 256 << none << none << -1 << "" << "0a1B" << good;
    // Two digits make one byte, so three digits are a byte and a half: not wrong, only unfinished.
    QTest::newRow("hex odd digits") << 256 << none << none << -1 << "" << "0a1" << partial;
    QTest::newRow("hex not hex") << 256 << none << none << -1 << "" << "0x0a" << bad;
    // For this type the maximum counts bytes and not a numeric value: "0a1b2c" is three bytes
    // where two are allowed.
    QTest::newRow("hex too many bytes") << 256 << none << QVariant("2") << -1 << "" << "0a1b2c" << bad;
    QTest::newRow("hex empty buffer") << 256 << none << none << -1 << "" << "" << good;
    // The pattern comes on top of the type's own check: 123 is a fine integer but has more than
    // the two digits allowed.
    QTest::newRow("pattern narrows") << 2 << none << none << -1 << "^[0-9]{0,2}$" << "123" << bad;
}

void TestVariantPropertyManager::numberStringValidator()
{
    QFETCH(int, numberType);
    QFETCH(QVariant, minimum);
    QFETCH(QVariant, maximum);
    QFETCH(int, decimals);
    QFETCH(QString, regExp);
    QFETCH(QString, input);
    QFETCH(int, state);

    NumberStringValidator validator;
    validator.setNumberType(numberType);
    validator.setMinimum(minimum);
    validator.setMaximum(maximum);
    validator.setDecimals(decimals);
    // A row without a pattern passes an invalid `QVariant`, which means no pattern at all, rather
    // than an empty expression.
    validator.setRegExp(regExp.isEmpty() ? QVariant() : QVariant(QRegularExpression(regExp)));
    // `validate` takes the text and cursor position by reference, so both must be variables; the
    // cursor stands at the end, as after typing.
    int pos = input.size();
    QCOMPARE(int(validator.validate(input, pos)), state);
}

// Creates a full GUI application, which the browser widget needs and whose event loop drives the
// sliced work.
QTEST_MAIN(TestVariantPropertyManager)
#include "tst_variant_property_manager.moc"
