// Entry point. The windows arrive with the user-interface layer; until then
// the program only brings up its core and says so.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "Melodrop is built; its windows are not part of this build yet.\n";
    return 0;
}
