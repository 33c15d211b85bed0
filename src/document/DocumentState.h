#pragma once
#include "document/ReferenceCopy.h"
#include "document/TextCodec.h"

#include <QString>

// What the window knows of its document besides the text in the edit area.
struct DocumentState {
    // The reference copy: the text as last loaded or saved.
    document::ReferenceCopy txtRam;
    // The current file, the one Save overwrites; empty while there is none.
    QString LoadFileName;
    // How the current file is written: encoding, byte order mark, line ends.
    document::FileFormat format;
};
