#include "playlist/DroppedFiles.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "platform/vcl/TextCodec.h"

std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QFileInfo file(url.toLocalFile());
        // Not only regular files: opening a FIFO or a device tells the user what it is. A folder is not
        // taken, so the drop is refused as it is dragged in.
        if (file.exists() && !file.isDir()) paths.push_back(vcl::EncodePath(file.absoluteFilePath()));
    }
    return paths;
}
