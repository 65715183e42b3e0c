// The demonstration program draws its screen and says where the picture went.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(demo, WritesTheDemonstrationScreenAndSaysWhere) {
    char name[] = "/tmp/vornal-demo-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::string dir = name;
    std::string command = "cd " + dir + " && PC_DISPLAY=none PC_SNAPSHOTS=" + dir + " " +
                          VORNAL_BIN_DIR + "/ega_demo </dev/null 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, out)) text += buffer;
    EXPECT_EQ(pclose(out), 0) << text;
    EXPECT_NE(text.find(dir + "/screen-001.png"), std::string::npos) << text;
    EXPECT_EQ(access((dir + "/screen-001.png").c_str(), R_OK), 0);
    unlink((dir + "/screen-001.png").c_str());
    rmdir(dir.c_str());
}
