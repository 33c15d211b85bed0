#pragma once
// Select all, cut, copy and paste between the edit area and the system clipboard.
class EditArea;

namespace clipboard {

void selectAll(EditArea &edit);
void copy(EditArea &edit);
void cut(EditArea &edit);
void paste(EditArea &edit);

}  // namespace clipboard
