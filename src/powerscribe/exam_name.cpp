/*
 * Judges whether free text names an imaging exam, and cleans it for publishing. Cleaning turns
 * control characters into spaces and strips field labels and edge separators. The test then wants
 * a modality word and refuses text that shows a person, a date, a time, a long number or a report
 * finding. The chooser cleans and tests its candidates and prefers one with an anatomy word, then
 * the shortest. A separate filter reduces a description to its listed words. They share one set of
 * patterns, compiled from the word lists on first use.
 */
#include "powerscribe/exam_name.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

namespace tessal::ps {

namespace {

// Word lists. A character in parentheses is optional: "orbit(s)", "c(-)spine".
constexpr std::array<std::u16string_view, 51> MODALITY_WORDS = {
    u"cta", u"ctpa", u"ctv", u"mri", u"mra", u"mrv", u"mrcp", u"ultrasound", u"sonogram", u"sonography",
    u"doppler", u"duplex", u"x(-)ray", u"xr", u"radiograph", u"radiographs", u"radiography", u"plain film",
    // PET/CT is also written with a space or a hyphen.
    u"pet/ct", u"pet ct", u"pet-ct",
    u"spect", u"nuclear medicine", u"bone scan", u"hida", u"muga", u"v/q", u"dexa", u"dxa", u"bmd",
    u"mammogram", u"mammography", u"mammo", u"tomosynthesis", u"fluoro", u"fluoroscopy", u"barium",
    u"esophagram", u"upper gi", u"small bowel", u"enema", u"vcug", u"hsg", u"arthrogram", u"myelogram",
    u"angiogram", u"angiography", u"venogram", u"biopsy", u"drainage", u"injection",
};

// Codes that are also ordinary words (a title, initials, a state): they count
// only beside an anatomy or procedure word.
constexpr std::array<std::u16string_view, 8> WEAK_MODALITY_WORDS = {
    u"ct", u"mr", u"us", u"cr", u"nm", u"pet", u"tomo", u"nuclear",
};

// Besides body parts this holds procedure and protocol words, so "study" or "limited" is enough to
// make a weak code count: "CT LIMITED" has a modality, "CT" alone has none. The declared size must
// equal the number of entries: a spare slot would be an empty word, and its pattern could match
// between two punctuation marks.
constexpr std::array<std::u16string_view, 193> ANATOMY_WORDS = {
    u"head", u"brain", u"neuro", u"skull", u"face", u"facial", u"maxillofacial", u"mandible", u"orbit(s)",
    u"sinus", u"sinuses", u"sella", u"pituitary", u"iac(s)", u"internal auditory", u"temporal", u"tmj",
    u"neck", u"soft tissue(s)", u"thyroid", u"parathyroid", u"salivary", u"parotid", u"larynx", u"airway",
    u"cervical", u"thoracic", u"lumbar", u"lumbosacral", u"sacrum", u"sacral", u"coccyx", u"spine",
    u"spinal", u"c(-)spine", u"t(-)spine", u"l(-)spine", u"chest", u"thorax", u"lung(s)", u"rib(s)",
    u"sternum", u"clavicle", u"scapula", u"breast(s)", u"axilla", u"cardiac", u"heart", u"coronary",
    u"myocardial", u"aorta", u"aortic", u"abdomen", u"abd", u"abdo", u"abdominal", u"pelvis", u"pelvic",
    u"a/p", u"ap", u"cap", u"c/a/p", u"ncap", u"hcap", u"hncap", u"kub", u"liver", u"hepatic",
    u"hepatobiliary", u"biliary", u"gallbladder", u"pancreas", u"pancreatic", u"spleen", u"kidney(s)",
    u"renal", u"adrenal(s)", u"bladder", u"prostate", u"scrotum", u"scrotal", u"testes", u"testicular",
    u"uterus", u"ovary", u"ovaries", u"transvaginal", u"endovaginal", u"ob", u"obstetric", u"obstetrical",
    u"fetal", u"nuchal", u"biophysical", u"bowel", u"colon", u"colonography", u"enterography", u"urogram",
    u"urography", u"ivp", u"ruq", u"appendix", u"appendicitis", u"pylorus", u"gastric", u"esophagus",
    u"stomach", u"retroperitoneum", u"retroperitoneal", u"shoulder(s)", u"humerus", u"elbow(s)", u"forearm",
    u"wrist(s)", u"hand(s)", u"finger(s)", u"thumb", u"hip(s)", u"femur", u"thigh", u"knee(s)", u"tibia",
    u"fibula", u"tib/fib", u"leg(s)", u"ankle(s)", u"feet", u"foot", u"forefoot", u"hindfoot", u"toe(s)",
    u"heel", u"calcaneus", u"extremity", u"extremities", u"arm", u"joint(s)", u"plexus", u"brachial",
    u"bone(s)", u"skeletal", u"whole body", u"survey", u"scoliosis", u"carotid(s)", u"vertebral", u"venous",
    u"arterial", u"vascular", u"runoff", u"dvt", u"perfusion", u"stroke", u"trauma", u"calcium", u"lymph",
    u"sentinel", u"lymphoscintigraphy", u"bleed", u"meckel", u"emptying", u"mag3", u"dmsa", u"mibg",
    u"octreotide", u"datscan", u"fdg", u"psma", u"dotatate", u"amyloid", u"paracentesis", u"thoracentesis",
    u"fna", u"elastography", u"msk", u"screening", u"diagnostic", u"limited", u"complete", u"portable",
    u"guided", u"angio", u"view(s)", u"protocol", u"study", u"hematuria", u"dissection", u"tavi", u"tavr",
    u"tv", u"bpp", u"fistula",
};

// One of these marks the text as a sentence from a report: "CT CHEST IS NORMAL" is refused
// although it holds a modality and an anatomy word.
constexpr std::array<std::u16string_view, 11> FINDING_WORDS = {
    u"no", u"normal", u"unremarkable", u"is", u"are", u"was", u"were", u"show", u"shows", u"seen", u"evidence",
};

// Words an order description holds besides the modality and anatomy lists: the
// contrast, the side, the views, the protocol. Anything else in a description
// (a patient's or a doctor's name, a room, a free note) is dropped.
constexpr std::u16string_view EXAM_WORDS[] = {
    u"w", u"wo", u"w/o", u"w/wo", u"wwo", u"with", u"without", u"and", u"or", u"to", u"of", u"for", u"the", u"in", u"only", u"plus",
    u"contrast", u"iv", u"oral", u"non", u"noncontrast", u"gad", u"gadolinium", u"enhanced", u"unenhanced",
    u"left", u"right", u"lt", u"rt", u"bilateral", u"bilat", u"bil", u"unilateral", u"both",
    u"pa", u"lat", u"lateral", u"frontal", u"oblique", u"obliques", u"vw", u"vws", u"standing", u"weight",
    u"bearing", u"weightbearing", u"upright", u"supine", u"decubitus", u"flexion", u"extension",
    u"pe", u"low", u"high", u"dose", u"ldct", u"hrct", u"resolution", u"coronal", u"sagittal", u"axial", u"3d",
    u"recon", u"reconstruction", u"routine", u"stat", u"follow", u"up", u"followup", u"initial", u"first",
    u"second", u"third", u"trimester", u"weeks", u"wks", u"transabdominal", u"single", u"multiple", u"dual",
    u"energy", u"phase", u"triple", u"multiphase", u"pre", u"post", u"op", u"postop", u"preop", u"soft",
    u"tissue", u"upper", u"lower", u"entire", u"mid", u"base", u"pediatric", u"peds", u"pel", u"minimum",
    u"series", u"eval", u"evaluation", u"staging", u"mass", u"nodule", u"r", u"l", u"scan", u"scans",
    u"imaging", u"exam", u"procedure", u"guidance", u"vein", u"veins", u"artery", u"arteries", u"vessels",
    u"dr", u"3t", u"5t",  // digital radiography; the field strength of "1.5T"
};

// Searched as plain substrings of the lower-cased name, unlike the lists above: entries must be
// lower case, and they hit inside longer words too.
constexpr std::array<std::u16string_view, 4> TITLE_WORDS = {u"powerscribe", u"reporting", u"worklist", u"nuance"};

// A word stands alone when no letter or digit touches it on either side.
const QString BEFORE = QStringLiteral("(?<![\\p{L}\\p{N}])");
const QString AFTER = QStringLiteral("(?![\\p{L}\\p{N}])");

// With Unicode properties on, \d and \s also cover digits and blanks outside ASCII.
constexpr auto OPTIONS = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// One list entry as a pattern: "(x)" becomes an optional x, the rest is literal.
QString entry_pattern(std::u16string_view entry) {
    const QString text = QString::fromUtf16(entry.data(), static_cast<qsizetype>(entry.size()));
    // "x(-)ray" becomes x, an optional hyphen, then ray: it matches "xray" and "x-ray" but not "x
    // ray". Escaping keeps the other punctuation of an entry literal.
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'(', i);
        if (open < 0) {
            out += QRegularExpression::escape(text.mid(i));
            break;
        }
        // An entry must close its parenthesis: without one, close is -1, i goes back to 0 and the
        // loop never ends.
        const qsizetype close = text.indexOf(u')', open);
        out += QRegularExpression::escape(text.mid(i, open - i));
        out += QStringLiteral("(?:") + QRegularExpression::escape(text.mid(open + 1, close - open - 1)) +
               QStringLiteral(")?");
        i = close + 1;
    }
    return out;
}

// The group makes both edge checks apply to every alternative. Order within a list does not hide a
// longer word: on "radiographs" the entry "radiograph" fails the check behind it, and the next
// entry is tried.
template <std::size_t N>
QRegularExpression whole_words(const std::array<std::u16string_view, N>& words) {
    QStringList alternatives;
    for (const auto word : words) {
        alternatives.append(entry_pattern(word));
    }
    return QRegularExpression(BEFORE + QStringLiteral("(?:") + alternatives.join(u'|') + QStringLiteral(")") + AFTER,
                              OPTIONS);
}

struct Patterns {
    QRegularExpression modality = whole_words(MODALITY_WORDS);
    QRegularExpression weak_modality = whole_words(WEAK_MODALITY_WORDS);
    QRegularExpression anatomy = whole_words(ANATOMY_WORDS);
    QRegularExpression finding = whole_words(FINDING_WORDS);
    // "mr", "ms" and "dr" need their full stop because "MR" and "DR" are also exam codes: "MR
    // BRAIN" passes here, "Mr. Smith" does not. The titles in the first group count without one.
    QRegularExpression honorific{BEFORE + QStringLiteral("(?:(?:mrs|miss|mx|sir|madam|mme|mlle|messrs)") + AFTER +
                                     QStringLiteral("|(?:mr|ms|mrs|dr)\\.)"),
                                 OPTIONS};
    // "Dr Smith" without its full stop; "DR CHEST" (digital radiography) is kept
    // because a listed word follows.
    QRegularExpression doctor{BEFORE + QStringLiteral("dr\\s+([\\p{L}'-]+)"), OPTIONS};
    // No word edges here: four digits in a row count even inside a longer code such as "AB12345".
    QRegularExpression long_digits{QStringLiteral("\\d{4,}"), OPTIONS};
    // A dotted date of birth is a date too.
    QRegularExpression date{BEFORE + QStringLiteral("\\d{1,4}[/.-]\\d{1,2}[/.-]\\d{1,4}") + AFTER, OPTIONS};
    // "02:30PM" is a time: only a further digit ends the shape.
    QRegularExpression time{BEFORE + QStringLiteral("\\d{1,2}:\\d{2}(?!\\d)"), OPTIONS};
    // "Surname, Given": nothing but name characters around one comma, as the
    // whole text or inside parentheses or brackets.
    QRegularExpression person{QStringLiteral("^[\\p{L}' -]+,\\s*[\\p{L}' -]+$"), OPTIONS};
    QRegularExpression bracketed_person{
        QStringLiteral("[(\\[]\\s*[\\p{L}'-]+(?:\\s+[\\p{L}'-]+)*\\s*,\\s*[\\p{L}'-]+(?:\\s+[\\p{L}'-]+)*\\s*[)\\]]"), OPTIONS};
    QRegularExpression controls{QStringLiteral("[\\x{0}-\\x{1F}\\x{7F}]+")};
    // A label goes only together with its colon or hyphen: "Exam: CT HEAD" loses it, "STUDY OF
    // CHEST" keeps its first word.
    QRegularExpression field_label{
        QStringLiteral("^(?:procedure description|exam description|study description|procedures|procedure|"
                       "examination|exam|study|order|description)\\s*[:-]\\s*"),
        OPTIONS};
};

// Compiled once, on the first call; other threads calling meanwhile wait for it. BEFORE and AFTER
// must be constructed by then, so no static initialiser of another source file may call into this
// code.
const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

// Brackets and slashes are not separators, so "CT HEAD (W/O)" keeps its closing parenthesis.
bool is_edge_separator(QChar c) {
    return c == u' ' || c == u'\t' || c == u'-' || c == u':' || c == u';' || c == u',' || c == u'.';
}

// Text made only of separators comes back empty: start reaches end, and the second loop does not
// run.
QString strip_edge_separators(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && is_edge_separator(text[start])) {
        ++start;
    }
    while (end > start && is_edge_separator(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

// Every step of the normalisation but the length cut. Labels and separators go
// until none is left ("Exam: Procedure: CT HEAD" is "CT HEAD"), so normalising a
// normalised text changes nothing: what the filter tests is what is published.
QString fully_normalized(const QString& text) {
    const Patterns& p = patterns();
    QString out = text;
    // Must come before simplified(), which folds white space but leaves other control characters
    // in place.
    out.replace(p.controls, QStringLiteral(" "));
    out = strip_edge_separators(out.simplified());
    // The label pattern is anchored at the start, so stripping separators is what exposes the next
    // label: "Exam: - Study: CT" becomes "Study: CT", then "CT", and a third pass finds no change.
    // Each pass can only shorten the text, so the loop ends.
    for (;;) {
        QString next = out;
        next.remove(p.field_label);
        next = strip_edge_separators(next);
        if (next == out) {
            return out;
        }
        out = next;
    }
}

// A weak code counts here without an anatomy word beside it. The match is a search, so one listed
// word inside a hyphenated name is enough.
bool is_listed_word(const QString& word) {
    const Patterns& p = patterns();
    return p.modality.match(word).hasMatch() || p.weak_modality.match(word).hasMatch() ||
           p.anatomy.match(word).hasMatch();
}

// Looks at each "dr" followed by a word, not just the first: in "DR CHEST DR SMITH" the listed
// "CHEST" is passed over and "SMITH" gives the answer.
bool has_doctor(const QString& name) {
    auto it = patterns().doctor.globalMatch(name);
    while (it.hasNext()) {
        if (!is_listed_word(it.next().captured(1))) {
            return true;
        }
    }
    return false;
}

bool has_anatomy_word(const QString& normalized) {
    return patterns().anatomy.match(normalized).hasMatch();
}

// Compares the whole run, without regard to case. An empty run passes too, since the digit check
// holds for no characters.
bool is_exam_word(const QString& run) {
    const QString lower = run.toLower();
    for (const auto word : EXAM_WORDS) {
        if (QStringView(word.data(), static_cast<qsizetype>(word.size())) == lower) {
            return true;
        }
    }
    // "2 VIEWS"; a longer number is a record number or a date's part.
    return run.size() <= 2 && std::all_of(run.begin(), run.end(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

// Marks the characters the three pattern lists cover, then keeps or drops whole space-separated
// tokens in their order. In "CT CHEST SMITH W/O" the first two tokens are covered, "SMITH" is
// neither covered nor an exam word and goes, and "W/O" is found in EXAM_WORDS: the result is "CT
// CHEST W/O". The result is not cut to the length limit.
QString keep_exam_words(const QString& text) {
    const Patterns& p = patterns();
    const QString name = fully_normalized(text);
    // What the lists cover, multi-word and punctuated entries included.
    std::vector<bool> covered(static_cast<std::size_t>(name.size()), false);
    // Marking characters and not tokens lets an entry span several tokens: "WHOLE" stays in "WHOLE
    // BODY" but is dropped when it stands alone.
    for (const QRegularExpression* list : {&p.modality, &p.weak_modality, &p.anatomy}) {
        auto it = list->globalMatch(name);
        while (it.hasNext()) {
            const auto m = it.next();
            for (qsizetype i = m.capturedStart(); i < m.capturedEnd(); ++i) {
                covered[static_cast<std::size_t>(i)] = true;
            }
        }
    }
    // A token stays when every run of letters and digits in it is listed.
    QStringList kept;
    qsizetype i = 0;
    while (i < name.size()) {
        if (name[i] == u' ') {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < name.size() && name[i] != u' ') {
            ++i;
        }
        // "W/O" is one word; its letters apart are not.
        QString bare = strip_edge_separators(name.mid(start, i - start));
        // Parentheses survive the edge strip, so "(W/O)" would not equal its list entry without
        // this.
        bare.remove(u'(').remove(u')');
        bool runs_known = true;  // so is a token of punctuation only
        // The first unknown run ends the loop and condemns the whole token: "CHEST/SMITH" goes
        // entirely, so no part of a name stays attached to a listed word.
        for (qsizetype j = start; j < i && runs_known;) {
            if (!name[j].isLetterOrNumber()) {
                ++j;
                continue;
            }
            const qsizetype run_start = j;
            bool listed = true;
            while (j < i && name[j].isLetterOrNumber()) {
                listed = listed && covered[static_cast<std::size_t>(j)];
                ++j;
            }
            // "1.5T" passes as two runs: "1" is a number of at most two digits, and "5T" is
            // listed.
            runs_known = listed || is_exam_word(name.mid(run_start, j - run_start));
        }
        const bool known = runs_known || is_exam_word(bare);
        if (known) {
            kept.append(name.mid(start, i - start));
        }
    }
    QString out = kept.join(u' ');
    static const QRegularExpression empty_brackets(QStringLiteral("\\(\\s*\\)|\\[\\s*\\]"));
    // Brackets standing apart are tokens of punctuation only and are kept, so "CT HEAD ( SMITH )"
    // arrives here as "CT HEAD ( )". Removing the pair can leave extra blanks, which simplified()
    // folds.
    out.replace(empty_brackets, QString());
    return strip_edge_separators(out.simplified());
}

QString normalize_exam_name(const QString& text) {
    QString out = fully_normalized(text);
    if (out.size() > MAX_EXAM_NAME_CHARS) {
        qsizetype cut = MAX_EXAM_NAME_CHARS;
        // A high surrogate as the last kept unit is the first half of a character whose second
        // half is cut off, so it goes as well.
        if (out[cut - 1].isHighSurrogate()) {
            --cut;
        }
        out.truncate(cut);
        out = strip_edge_separators(out);  // a cut may end on a blank or a comma
    }
    return out;
}

// Normalises the text itself, so raw text may be passed. Text over the length limit is refused
// here and not cut, so a long text can fail raw yet pass once normalize_exam_name() has shortened
// it.
bool looks_like_exam_name(const QString& text) {
    const Patterns& p = patterns();
    const QString name = fully_normalized(text);
    if (name.size() < 2) {
        return false;
    }
    if (name.split(u' ', Qt::SkipEmptyParts).size() > MAX_EXAM_NAME_WORDS || name.size() > MAX_EXAM_NAME_CHARS) {
        return false;
    }
    // A weak code needs an anatomy word anywhere in the name, not necessarily next to it: "US"
    // alone fails, "US RENAL" passes.
    const bool modality = p.modality.match(name).hasMatch() ||
                          (p.weak_modality.match(name).hasMatch() && has_anatomy_word(name));
    if (!modality) {
        return false;
    }
    if (p.honorific.match(name).hasMatch() || has_doctor(name) || p.long_digits.match(name).hasMatch() ||
        p.date.match(name).hasMatch() || p.time.match(name).hasMatch() || p.person.match(name).hasMatch() ||
        p.bracketed_person.match(name).hasMatch()) {
        return false;
    }
    // A forward slash is not refused, since "PET/CT" and "W/O" need it.
    if (name.contains(u'@') || name.contains(u'\\')) {
        return false;
    }
    const QString lower = name.toLower();
    for (const auto word : TITLE_WORDS) {
        if (lower.contains(QStringView(word.data(), static_cast<qsizetype>(word.size())))) {
            return false;
        }
    }
    return !p.finding.match(name).hasMatch();
}

// Returns an empty string when no candidate passes. Ranks compare by anatomy first, then by
// length: "CT HEAD" (0, 7) beats both "CT HEAD W/O CONTRAST" (0, 20) and the shorter "MRI" (1, 3).
QString choose_exam_name(const QStringList& candidates) {
    QString best;
    std::pair<int, qsizetype> best_rank{std::numeric_limits<int>::max(), 0};
    for (const QString& candidate : candidates) {
        // The normalised form is both tested and returned, so the result is exactly the text that
        // passed.
        const QString name = normalize_exam_name(candidate);
        if (!looks_like_exam_name(name)) {
            continue;
        }
        const std::pair<int, qsizetype> rank{has_anatomy_word(name) ? 0 : 1, name.size()};
        // Strictly less, so the earlier of two equal candidates stays; the starting rank loses to
        // any real one.
        if (rank < best_rank) {
            best_rank = rank;
            best = name;
        }
    }
    return best;
}

}  // namespace tessal::ps
