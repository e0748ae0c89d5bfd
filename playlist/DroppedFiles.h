#pragma once
// The local files of a drag and drop, as the system's byte-string paths, in the order they were dropped.

#include <string>
#include <vector>

class QMimeData;

[[nodiscard]] std::vector<std::string> DroppedFiles(const QMimeData* data);
