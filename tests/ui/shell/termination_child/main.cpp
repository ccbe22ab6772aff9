// A client that runs until something ends it: the application delegate with its real ending
// (termination signals, the databases closed) and a real MQTT connection that carries the offline
// report. It prints "ready" once connected and "databases closed" when the databases are.
//
//   qb_termination_child <host> <port> <ca file> <user> <password> <client id> <email> <topic>
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "im/QBIMClient.h"
#include "ui/shell/AppDelegate.h"

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 9) {
        std::fprintf(stderr, "usage: %s host port ca user password client-id email topic\n",
                     argv[0]);
        return 2;
    }
    const QString email = args.at(7);
    const QString topic = args.at(8);

    QBIMClient client;
    client.setServer(args.at(1), args.at(2).toInt(), args.at(3));
    client.configureWithClientId(args.at(6), args.at(4), args.at(5));
    client.connect();

    AppDelegate::Dependencies deps = AppDelegate::defaultDependencies();
    deps.authenticateUser = {};
    deps.currentEmail = [email] { return email; };
    deps.sendOnlineWithAccount = {};
    deps.sendOfflineWithAccount = [&client, topic](const QString& account) {
        client.sendData(QStringLiteral("offline:%1").arg(account).toUtf8(), topic);
    };
    deps.closeDatabases = [close = deps.closeDatabases] {
        close();
        say("databases closed");
    };
    deps.removeLastDeliveredNotification = {};
    deps.runStartup = false;
    deps.watchSleep = false;
    deps.showTrayIcon = false;
    AppDelegate delegate(deps);
    QWidget login;
    delegate.setLoginWindowFactory([&login] {
        login.show();
        return &login;
    });
    QString error;
    if (!delegate.terminateOnSignals(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    delegate.applicationDidFinishLaunching();

    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&client, &ready] {
        if (client.state() == QBIMClient::Connected) {
            ready.stop();
            say("ready");
        }
    });
    ready.start(20);
    return QApplication::exec();
}
