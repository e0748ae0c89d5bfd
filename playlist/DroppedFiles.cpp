/*
 * Picks the local files out of dropped data: folders, missing files, remote URLs and null data add
 * nothing, so an empty result means nothing usable.
 */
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
        if (file.isFile()) paths.push_back(vcl::EncodePath(file.absoluteFilePath()));
    }
    return paths;
}
