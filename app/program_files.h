#pragma once

#include <QString>

// The folder that holds the program's own files (its icons): the program's folder when they lie
// next to it, as in a build tree, else the data folder of an installed program
// (../share/postrake beside its bin folder). The program's folder when neither has them.
QString program_files_dir();
// The same for a program in program_dir.
QString program_files_dir(const QString& program_dir);
