#pragma once
// The local files of a drag and drop (FIFOs and devices too, not folders), as the system's byte-string
// paths, in the order they were dropped.

#include <string>
#include <vector>

class QMimeData;

[[nodiscard]] std::vector<std::string> DroppedFiles(const QMimeData* data);
