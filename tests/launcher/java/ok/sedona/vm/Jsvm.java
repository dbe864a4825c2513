package sedona.vm;

// Stand-in Sedona VM entry point: reports what it was started with, one item
// per line, arguments also as code points so that the check does not depend
// on the console encoding.
public class Jsvm {
    public static void main(String[] args) {
        System.out.println("jsvm: argc=" + args.length);
        for (int i = 0; i < args.length; ++i) {
            StringBuilder cps = new StringBuilder();
            args[i].codePoints().forEach(cp -> cps.append(cps.length() == 0 ? "" : " ").append(Integer.toHexString(cp)));
            System.out.println("jsvm: arg[" + i + "]=" + cps);
        }
        System.out.println("jsvm: java.class.path=" + System.getProperty("java.class.path"));
        System.out.println("jsvm: sedona.home=" + System.getProperty("sedona.home"));
        System.out.println("jsvm: foo=" + System.getProperty("foo"));
    }
}
