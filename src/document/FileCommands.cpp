#include "document/FileCommands.h"

// Filled in with the text-file layer.
void FileCommands::open() {}
void FileCommands::save() {}
void FileCommands::saveAs() {}
