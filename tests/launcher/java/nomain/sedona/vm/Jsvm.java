package sedona.vm;

// Stand-in Sedona VM class without the static main(String[]) entry point.
public class Jsvm {
    public void main(String[] args) {
        System.out.println("jsvm: instance main");
    }
}
