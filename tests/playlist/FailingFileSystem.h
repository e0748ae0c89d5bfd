#pragma once
// The system's file operations, recording each step, with one chosen step failing (for the failure
// paths of a replacing save that a real disk does not produce on demand).

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/win32/FileSystem.h"

namespace playlisttest {

enum class FileStep { CreateNew, Write, Flush, Close, Rename, FlushFolder, Remove, None };

class FailingFileSystem final : public win32::FileSystem {
public:
    explicit FailingFileSystem(FileStep failing, std::errc error = std::errc::io_error)
        : failing_(failing), error_(std::make_error_code(error)) {}

    struct Call {
        FileStep step;
        std::string path;  // for the steps that name a file or folder
        win32::FileHandle file = win32::NoFile;
    };
    std::vector<Call> calls;
    // Removing fails as well, as when the program is killed before it cleans up.
    bool failRemovalToo = false;

    std::error_code CreateNew(const std::string& path, win32::FileHandle& file) override {
        calls.push_back({FileStep::CreateNew, path});
        if (failing_ == FileStep::CreateNew) return error_;
        const std::error_code ec = real().CreateNew(path, file);
        calls.back().file = file;
        return ec;
    }
    std::error_code Write(win32::FileHandle file, std::string_view bytes) override {
        calls.push_back({FileStep::Write, {}, file});
        if (failing_ == FileStep::Write) {
            // Part of the bytes reached the file before the disk filled up.
            (void)real().Write(file, bytes.substr(0, bytes.size() / 2));
            return error_;
        }
        return real().Write(file, bytes);
    }
    std::error_code Flush(win32::FileHandle file) override {
        calls.push_back({FileStep::Flush, {}, file});
        return failing_ == FileStep::Flush ? error_ : real().Flush(file);
    }
    std::error_code Close(win32::FileHandle file) override {
        calls.push_back({FileStep::Close, {}, file});
        const std::error_code ec = real().Close(file);  // closed either way, as the system does
        return failing_ == FileStep::Close ? error_ : ec;
    }
    std::error_code Rename(const std::string& from, const std::string& to) override {
        calls.push_back({FileStep::Rename, from + " -> " + to});
        return failing_ == FileStep::Rename ? error_ : real().Rename(from, to);
    }
    std::error_code FlushFolder(const std::string& folder) override {
        calls.push_back({FileStep::FlushFolder, folder});
        return failing_ == FileStep::FlushFolder ? error_ : real().FlushFolder(folder);
    }
    std::error_code Remove(const std::string& path) override {
        calls.push_back({FileStep::Remove, path});
        return failing_ == FileStep::Remove || failRemovalToo ? error_ : real().Remove(path);
    }

    [[nodiscard]] std::vector<FileStep> steps() const {
        std::vector<FileStep> out;
        for (const Call& c : calls) out.push_back(c.step);
        return out;
    }

private:
    static win32::FileSystem& real() { return win32::SystemFileSystem(); }
    FileStep failing_;
    std::error_code error_;
};

}  // namespace playlisttest
