#include "core/log.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Log, AppendsOneLinePerCallWithFoldedBreaks) {
    QTemporaryDir dir;
    const QString path = dir.filePath("TessalHub.log");
    tessal::core::set_log_path(path);
    tessal::core::log("app", "first\nsecond\rthird");
    tessal::core::flush();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.endsWith("app: first | second third\r\n")) << text.toStdString();
}
