#include "playlist/DroppedFiles.h"

#include <QByteArray>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "platform/vcl/TextCodec.h"
#include "platform/win32/FileIntake.h"

namespace {

// The local file a URL names, in the system's encoding. On POSIX a file URL carries the name's bytes
// percent-encoded; QUrl::toLocalFile decodes them as UTF-8 and would leave the bytes that are not as
// "%FF" text, naming another file, so they are taken from the encoded path instead.
std::string LocalPath(const QUrl& url) {
#ifdef _WIN32
    return vcl::EncodePath(QFileInfo(url.toLocalFile()).absoluteFilePath());
#else
    if (!url.host().isEmpty()) return vcl::EncodePath(QFileInfo(url.toLocalFile()).absoluteFilePath());
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
#endif
}

}  // namespace

std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        std::string path = LocalPath(url);
        // Not only regular files: opening a FIFO or a device tells the user what it is. A folder is not
        // taken, so the drop is refused as it is dragged in.
        if (path.empty()) continue;
        const win32::FileNature nature = win32::NatureOfPath(path);
        if (nature != win32::FileNature::Missing && nature != win32::FileNature::Folder) paths.push_back(std::move(path));
    }
    return paths;
}
