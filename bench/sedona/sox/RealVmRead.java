// Reads a Sedona device's application whole with the Sedona Framework's own
// Java SOX client (sedona.jar of a Sedona data folder): the tree level by
// level, then every component's configuration, runtime values and links,
// through the client's batch requests. Run by the real-VM benchmark with
// Java's single-file source launcher:
//   java -Dsedona.home=HOME -cp "HOME/lib/*" RealVmRead.java HOST PORT USER PASS [RUNS]
// Prints one line per run, "read components=N ms=T", T being the time from
// opening the session to the last reply; exit status 0 when every run read
// the application.
import java.net.InetAddress;
import java.util.ArrayList;
import java.util.List;

import sedona.dasp.DaspSocket;
import sedona.sox.SoxClient;
import sedona.sox.SoxComponent;

public class RealVmRead {
    public static void main(String[] args) throws Exception {
        if (args.length < 4) {
            System.err.println("usage: RealVmRead HOST PORT USER PASS [RUNS]");
            System.exit(2);
        }
        final InetAddress host = InetAddress.getByName(args[0]);
        final int port = Integer.parseInt(args[1]);
        final int runs = args.length > 4 ? Integer.parseInt(args[4]) : 1;
        // Session queuing, as the framework's own command line opens it.
        DaspSocket socket = DaspSocket.open(-1, null, DaspSocket.SESSION_QUEUING);
        try {
            for (int run = 0; run < runs; ++run) {
                SoxClient client = new SoxClient(socket, host, port, args[2], args[3]);
                long start = System.nanoTime();
                client.connect();
                List<SoxComponent> all = new ArrayList<>();
                List<SoxComponent> level = new ArrayList<>();
                SoxComponent app = client.loadApp();
                level.add(app);
                while (!level.isEmpty()) {
                    all.addAll(level);
                    List<Integer> ids = new ArrayList<>();
                    for (SoxComponent c : level)
                        for (int id : c.childrenIds())
                            ids.add(id);
                    level = new ArrayList<>();
                    if (ids.isEmpty())
                        break;
                    int[] kidIds = new int[ids.size()];
                    for (int i = 0; i < kidIds.length; ++i)
                        kidIds[i] = ids.get(i);
                    for (SoxComponent kid : client.load(kidIds))
                        level.add(kid);
                }
                client.update(all.toArray(new SoxComponent[0]),
                              SoxComponent.CONFIG | SoxComponent.RUNTIME | SoxComponent.LINKS);
                long ms = (System.nanoTime() - start) / 1000000;
                client.close();
                System.out.println("read components=" + all.size() + " ms=" + ms);
            }
        } finally {
            socket.close();
        }
        System.exit(0);
    }
}
