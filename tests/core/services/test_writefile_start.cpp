// The file logger's writer task is started by the first `log` when nothing started it.

#include "WriteFileTestSupport.h"

namespace {

TEST_F(WriteFileTest, FirstLogStartsTheWriter) {
    WriteFile file;
    file.init(path.c_str());
    file.setFileType(writeFileText);
    file.setFormat("t=%f, v=%.1f\n");
    float values[] = {1.5f, -2.0f};
    file.log(values, 2);
    ASSERT_TRUE(eventually(WriteFile::isThreadRunning));
    stopWriter();
    EXPECT_EQ(readFile(path), "variable=[\nt=1.500000, v=-2.0\n];\n");
}

} // namespace
