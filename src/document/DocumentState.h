#pragma once
#include <QString>
#include <string>

// What the window knows of its document besides the text in the edit area.
struct DocumentState {
    // The reference copy: the text as last loaded or saved, UTF-8 like the edit area.
    std::string txtRam;
    // The current file, the one Save overwrites; empty while there is none.
    QString LoadFileName;
    // The copy of the document text that Save and Save As write.
    std::string SaveTxt;
};
