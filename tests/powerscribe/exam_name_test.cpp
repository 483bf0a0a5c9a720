#include "powerscribe/exam_name.h"

#include <gtest/gtest.h>

namespace tessal::ps {
namespace {

struct ShapeCase {
    const char* text;
    bool passes;
};

TEST(ExamName, ShapeFilter) {
    const ShapeCase cases[] = {
        {"CT ABDOMEN PELVIS W", true},  // weak code beside anatomy words
        {"CTA HEAD AND NECK WITH AND WITHOUT CONTRAST", true},
        {"MRI BRAIN WO", true},
        {"XR CHEST 2 VIEWS", true},
        {"X-RAY KNEE LEFT", true},
        {"xray knee", true},
        {"PET/CT SKULL BASE TO THIGH", true},
        {"PET-CT WHOLE BODY", true},
        {"US RUQ", true},
        {"Doppler", true},
        {"NM V/Q SCAN", true},
        {"US", false},                     // a weak code alone
        {"SMITH, JOHN US", false},         // a name with a weak code
        {"CONNECTICUT", false},            // a place ending in CT is not the code
        {"JOHN SMITH CT", false},
        {"CT", false},
        {"Head", false},                   // anatomy without a modality
        {"MRI BRAIN Dr. Jones", false},    // a title with its full stop
        {"MRI BRAIN MRS", false},
        {"MR. BRAIN", false},
        {"MR BRAIN", true},                // the code, not the title
        {"CT HEAD 2024", false},           // four digits
        {"CT HEAD 12/03/24", false},       // a date
        {"CT HEAD 2-3-1", false},
        {"CT HEAD 10:45", false},          // a time
        {"CT HEAD jdoe@example.org", false},
        {"CT HEAD C:\\temp", false},
        {"PowerScribe CT HEAD", false},    // a window-title word
        {"CT HEAD NORMAL", false},         // a finding word
        {"CT HEAD: no acute findings", false},
        {"Smith, Mammogram", false},       // surname, given name shape
        {"C", false},
        {"", false},
        // Identifier shapes in other dress.
        {"CT HEAD (SMITH, JOHN)", false},  // a name in parentheses
        {"MRI BRAIN [O'BRIEN, MARY ANN]", false},
        {"MRI BRAIN Dr Smith", false},     // a title without its full stop
        {"DR SMITH CHEST", false},
        {"CT HEAD 01.02.80", false},       // a dotted date of birth
        {"CT HEAD 02:30PM", false},        // a time with its half of the day
        {"CT HEAD 2:30 pm", false},
        {"XR CHEST DR PORTABLE", true},    // digital radiography: a listed word follows
        {"XR HAND (LEFT)", true},
        {"MRI BRAIN 1.5T", true},
        // 14 words pass, 15 do not.
        {"MRI a b c d e f g h i j k l m", true},
        {"MRI a b c d e f g h i j k l m n", false},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looks_like_exam_name(QString::fromUtf8(c.text)), c.passes);
    }
}

TEST(ExamName, OnlyListedWordsOfADescriptionAreKept) {
    const std::pair<const char*, const char*> cases[] = {
        // A name beside the description goes, whatever its dress.
        {"CT HEAD SMITH", "CT HEAD"},
        {"CT Head (Jones)", "CT Head"},
        {"JOHNSON CTA HEAD AND NECK", "CTA HEAD AND NECK"},
        {"US ABDOMEN COMPLETE GARCIA-LOPEZ", "US ABDOMEN COMPLETE"},
        {"XR KNEE LEFT 3 VIEWS PATEL", "XR KNEE LEFT 3 VIEWS"},
        {"Ultrasound Kidneys Nguyen Thi", "Ultrasound Kidneys"},
        {"CT HEAD [Room B12]", "CT HEAD"},
        {"MRI BRAIN - O'Brien", "MRI BRAIN"},
        {"Procedure: CT HEAD Müller", "CT HEAD"},
        // Descriptions that stay whole.
        {"CT ABDOMEN PELVIS W", "CT ABDOMEN PELVIS W"},
        {"CTA HEAD AND NECK WITH AND WITHOUT CONTRAST", "CTA HEAD AND NECK WITH AND WITHOUT CONTRAST"},
        {"MRI LUMBAR SPINE W/O CONTRAST", "MRI LUMBAR SPINE W/O CONTRAST"},
        {"XR CHEST 2 VIEWS PA/LAT", "XR CHEST 2 VIEWS PA/LAT"},
        {"PET/CT SKULL BASE TO MID THIGH", "PET/CT SKULL BASE TO MID THIGH"},
        {"NM BONE SCAN WHOLE BODY", "NM BONE SCAN WHOLE BODY"},
        {"NM V/Q SCAN", "NM V/Q SCAN"},
        {"US SOFT TISSUES NECK", "US SOFT TISSUES NECK"},
        {"X-RAY KNEE LEFT", "X-RAY KNEE LEFT"},
        {"MR C-SPINE", "MR C-SPINE"},
        {"XR HAND (LEFT)", "XR HAND (LEFT)"},
        {"MAMMO SCREENING BILATERAL W TOMO", "MAMMO SCREENING BILATERAL W TOMO"},
        {"CT CHEST PE PROTOCOL", "CT CHEST PE PROTOCOL"},
        {"CT C/A/P W CONTRAST", "CT C/A/P W CONTRAST"},
        {"US DOPPLER LOWER EXTREMITY VEINS", "US DOPPLER LOWER EXTREMITY VEINS"},
        {"XR CHEST DR PORTABLE", "XR CHEST DR PORTABLE"},
        {"MRI BRAIN 1.5T", "MRI BRAIN 1.5T"},
        {"Doppler", "Doppler"},
    };
    for (const auto& [text, kept] : cases) {
        SCOPED_TRACE(text);
        const QString value = keep_exam_words(QString::fromUtf8(text));
        EXPECT_EQ(value, QString::fromUtf8(kept));
        EXPECT_TRUE(looks_like_exam_name(value));
    }
}

TEST(ExamName, AWordStandsAloneOnlyBetweenNonAlphanumerics) {
    EXPECT_FALSE(looks_like_exam_name(QStringLiteral("MRIX BRAIN")));
    EXPECT_FALSE(looks_like_exam_name(QStringLiteral("CT2 HEAD")));
    EXPECT_TRUE(looks_like_exam_name(QStringLiteral("CT/HEAD")));
    // Optional letters of the lists.
    EXPECT_TRUE(looks_like_exam_name(QStringLiteral("CT ORBITS")));
    EXPECT_TRUE(looks_like_exam_name(QStringLiteral("MR C-SPINE")));
    EXPECT_TRUE(looks_like_exam_name(QStringLiteral("MR CSPINE")));
    EXPECT_TRUE(looks_like_exam_name(QStringLiteral("US SOFT TISSUES NECK")));
}

TEST(ExamName, NormalisationCleansAndDropsTheFieldLabel) {
    EXPECT_EQ(normalize_exam_name(QStringLiteral("Procedure: CT HEAD")), QStringLiteral("CT HEAD"));
    EXPECT_EQ(normalize_exam_name(QStringLiteral("exam - MRI BRAIN")), QStringLiteral("MRI BRAIN"));
    EXPECT_EQ(normalize_exam_name(QStringLiteral("Study Description:CT CHEST")), QStringLiteral("CT CHEST"));
    EXPECT_EQ(normalize_exam_name(QStringLiteral("  CT\tHEAD\r\n  W/O ;. ")), QStringLiteral("CT HEAD W/O"));
    EXPECT_EQ(normalize_exam_name(QStringLiteral("CT\x01\x02HEAD")), QStringLiteral("CT HEAD"));
    // A label is only a label with its colon or hyphen.
    EXPECT_EQ(normalize_exam_name(QStringLiteral("Study CT HEAD")), QStringLiteral("Study CT HEAD"));
    EXPECT_TRUE(looks_like_exam_name(QStringLiteral("Procedure: CT HEAD")));
    // Every label goes, so the name published is the name the filter tested.
    for (const char* text : {"Exam: Procedure: CT HEAD", "Exam - : Study: CT HEAD", "CT HEAD"}) {
        const QString once = normalize_exam_name(QString::fromUtf8(text));
        EXPECT_EQ(once, QStringLiteral("CT HEAD")) << text;
        EXPECT_EQ(normalize_exam_name(once), once) << text;
    }
    // A cut that ends on a blank or a comma leaves neither behind.
    const QString cut = normalize_exam_name(QStringLiteral("CT ") + QString(96, u'A') + QStringLiteral(", B"));
    EXPECT_EQ(cut, QStringLiteral("CT ") + QString(96, u'A'));
    EXPECT_EQ(normalize_exam_name(cut), cut);
}

TEST(ExamName, NormalisationCutsAtTheLimitWithoutSplittingASurrogatePair) {
    const QString long_name = QStringLiteral("CT ") + QString(200, u'A');
    EXPECT_EQ(normalize_exam_name(long_name).size(), MAX_EXAM_NAME_CHARS);
    QString pair_at_cut = QString(99, u'A') + QStringLiteral("\U0001F600") + QStringLiteral("B");
    const QString cut = normalize_exam_name(pair_at_cut);
    EXPECT_EQ(cut.size(), 99);
    EXPECT_FALSE(cut.back().isHighSurrogate());
}

TEST(ExamName, ChoiceFavoursAnatomyThenTheShortest) {
    EXPECT_EQ(choose_exam_name({QStringLiteral("Doppler"), QStringLiteral("US DOPPLER LOWER EXTREMITY VEINS")}),
              QStringLiteral("US DOPPLER LOWER EXTREMITY VEINS"));
    EXPECT_EQ(choose_exam_name({QStringLiteral("CT CHEST ABDOMEN PELVIS WITH CONTRAST"), QStringLiteral("CT CHEST"),
                                QStringLiteral("MRI BRAIN WO")}),
              QStringLiteral("CT CHEST"));
    // Equal ranks: the first.
    EXPECT_EQ(choose_exam_name({QStringLiteral("CT NECK"), QStringLiteral("CT HEAD")}), QStringLiteral("CT NECK"));
    EXPECT_EQ(choose_exam_name({QStringLiteral("Procedure: CT HEAD"), QStringLiteral("SMITH, JOHN")}),
              QStringLiteral("CT HEAD"));
    EXPECT_EQ(choose_exam_name({QStringLiteral("Worklist"), QStringLiteral("JOHN SMITH")}), QString());
}

}  // namespace
}  // namespace tessal::ps
