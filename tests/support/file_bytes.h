#pragma once

// Whole files for the tests that lay out folders of their own.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tessal::test {

// The file's bytes, or "<missing>" when it cannot be read, so a comparison
// says so plainly.
inline QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The file's bytes, or none when it cannot be read.
inline QByteArray read_bytes_or_none(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// `bytes` as the whole file, its folder made first; fails the test when the
// file cannot be opened.
inline void write_bytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Everything written to `f` so far (a std::tmpfile() standing in for a
// console stream), read back from its start.
inline std::string stream_text(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    return out;
}

}  // namespace tessal::test
