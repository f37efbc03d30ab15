#pragma once
// One share of a long test program, so that ctest can run it as several
// tests side by side (each process with its own fixture site and browser
// profile). With MELODROP_TEST_SHARE="k/n" in the environment and no test
// function named on the command line, the process runs the k-th of n shares
// of the program's test cases: every data row of every test function (as
// "-datatags" lists them, asked of a child run of the same program) is dealt
// to the shares in turn, so each case runs in exactly one share whatever
// cases are added later.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

#include <cstdio>
#include <string>
#include <vector>

namespace testshare {

constexpr char kVariable[] = "MELODROP_TEST_SHARE";

// The cases of the program, "function" or "function:data tag", in the order
// -datatags lists them; empty when the child could not list them.
inline QStringList listCases(const QString &className)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QLatin1String(kVariable));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-datatags")});
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return {};
    QStringList cases;
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "<class> <function>" or "<class> <function> <tag>" (the tag may
        // hold spaces); anything else (log lines) is not a case.
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() < 2 || words[0] != className)
            continue;
        if (words.size() == 2)
            cases << words[1];
        else
            cases << words[1] + QLatin1Char(':') + words.mid(2).join(QLatin1Char(' '));
    }
    return cases;
}

// Runs the test object, or its share (see above).
inline int exec(QObject *test, int argc, char **argv)
{
    const QString share = qEnvironmentVariable(kVariable);
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^(\\d+)/(\\d+)$")).match(share);
    bool namedOnCommandLine = false;
    for (int i = 1; i < argc; ++i)
        namedOnCommandLine = namedOnCommandLine || argv[i][0] != '-';
    if (!match.hasMatch() || namedOnCommandLine)
        return QTest::qExec(test, argc, argv);
    const int index = match.captured(1).toInt();
    const int count = match.captured(2).toInt();
    if (index < 1 || index > count) {
        std::fprintf(stderr, "%s: share %s does not exist\n", kVariable, qPrintable(share));
        return 1;
    }
    const QStringList cases = listCases(QString::fromLatin1(test->metaObject()->className()));
    if (cases.isEmpty()) {
        std::fprintf(stderr, "%s: the test cases could not be listed\n", kVariable);
        return 1;
    }
    QStringList mine;
    for (int i = index - 1; i < cases.size(); i += count)
        mine << cases[i];
    if (mine.isEmpty()) {
        std::printf("Totals: 0 passed, 0 failed: share %s holds no case\n", qPrintable(share));
        return 0;
    }
    std::vector<std::string> storage;
    for (int i = 0; i < argc; ++i)
        storage.emplace_back(argv[i]);
    for (const QString &one : mine)
        storage.push_back(one.toStdString());
    std::vector<char *> arguments;
    for (std::string &each : storage)
        arguments.push_back(each.data());
    return QTest::qExec(test, int(arguments.size()), arguments.data());
}

} // namespace testshare
