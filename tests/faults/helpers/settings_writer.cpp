// Saves a set of settings as the window does when it closes (the Config keys and the
// picture history, in one update of the file), for the fault and concurrency tests.
//   settings-writer FILE VALUE [TIMES]
// Every key gets VALUE and the number of the save modulo 2 (so that each save changes the
// file), every history entry that and its own number; TIMES saves in a row (default 1). Exit status 0, or 3 with one line on standard error when a save fails.

#include "platform/exception.h"
#include "platform/file_writer.h"
#include "platform/ini_file.h"
#include "ui/history.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    pictavo::PrepareFileWrites();
    if (argc < 3) {
        std::fprintf(stderr, "usage: settings-writer FILE VALUE [TIMES]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const long times = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1;
    for (long n = 0; n < times; ++n) {
        const QString value = QString::fromLocal8Bit(argv[2]) + QString::number(n % 2);
        QStringList history;
        for (int i = 0; i < 5; ++i) history << value + QLatin1Char('-') + QString::number(i);
        try {
            pictavo::TIniFile ini(file);
            ini.BeginUpdate();
            for (const char* key : {"LastDir", "DestDir", "Top", "Left", "Height", "Width", "Grid", "ColorDepth"})
                ini.WriteString(QStringLiteral("Config"), QString::fromLatin1(key), value);
            pictavo::WriteHistory(ini, QStringLiteral("Directories"), QString(), history, 8, true, false);
            ini.UpdateFile();
        } catch (const pictavo::Exception& e) {
            std::fprintf(stderr, "settings-writer: %s\n", e.what());
            return 3;
        }
    }
    return 0;
}
