/*
 * Finds the folder of the program's icons by looking for one marker file in each candidate.
 */
#include "app/program_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString program_files_dir() {
    return program_files_dir(QCoreApplication::applicationDirPath());
}

QString program_files_dir(const QString& program_dir) {
    const QString marker = QStringLiteral("gmail_icon.png");
    if (QFileInfo::exists(QDir(program_dir).filePath(marker))) return program_dir;
    // A program in /usr/bin gives /usr/share/postrake once the dots are resolved.
    const QString installed = QDir::cleanPath(program_dir + QStringLiteral("/../share/postrake"));
    if (QFileInfo::exists(QDir(installed).filePath(marker))) return installed;
    return program_dir;
}
