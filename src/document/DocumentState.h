#pragma once
#include "document/TextCodec.h"

#include <QString>
#include <string>

// What the window knows of its document besides the text in the edit area.
struct DocumentState {
    // The reference copy: the text as last loaded or saved, UTF-8 like the edit area.
    // It is also where the text being written ends up: after a save it holds exactly
    // the text that was written, so no third copy of the document is kept.
    std::string txtRam;
    // The current file, the one Save overwrites; empty while there is none.
    QString LoadFileName;
    // How the current file is written: encoding, byte order mark, line ends.
    document::FileFormat format;
};
