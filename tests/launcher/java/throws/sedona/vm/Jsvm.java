package sedona.vm;

// Stand-in Sedona VM entry point that fails.
public class Jsvm {
    public static void main(String[] args) {
        System.out.println("jsvm: starting");
        throw new IllegalStateException("jsvm failed on purpose");
    }
}
