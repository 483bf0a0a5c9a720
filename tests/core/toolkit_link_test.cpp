// Qt's random generator is a std::mt19937 compiled into the toolkit's Qt Core,
// and the program's own code instantiates std::mt19937 too: the linker keeps
// one copy of the engine's refill for both. Qt's callers must work with the
// program's copy and the program's with Qt's, whichever the linker kept; a
// toolkit whose callers count on the registers of their own copy crashed in
// QRandomGenerator (QTemporaryDir names its folders from it).
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <set>

TEST(ToolkitLink, QtRandomGeneratorBesideTheProgramsMersenneTwister) {
    // The standard fixes the 10000th number of a default-seeded engine.
    std::mt19937 ours;
    ours.discard(9999);
    EXPECT_EQ(ours(), 4123659995u);

    // A seeded QRandomGenerator is that engine seeded from a seed sequence: past
    // several refills of its 624 words both give the same numbers.
    const quint32 seed = 20261217;
    QRandomGenerator qt(seed);
    std::seed_seq sequence{seed};
    std::mt19937 reference(sequence);
    int differing = 0;
    for (int i = 0; i < 5000; ++i) {
        if (qt.generate() != reference()) {
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << "of 5000 numbers";

    // The global generator through several refills, and the road that crashed.
    std::set<quint32> seen;
    for (int i = 0; i < 2000; ++i) {
        seen.insert(QRandomGenerator::global()->generate());
    }
    EXPECT_GT(seen.size(), 1990u);
    std::set<QString> folders;
    for (int i = 0; i < 50; ++i) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        folders.insert(dir.path());
    }
    EXPECT_EQ(folders.size(), 50u);
}
