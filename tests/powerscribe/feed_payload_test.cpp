/*
 * Checks the JSON that payload_for builds from a PSState, first directly and then as a running
 * server sends it. The fixture plants a fixed key file in a temporary data folder, so study tokens
 * can be compared with a literal. The personal edition carries the accessions in clear, while the
 * hipaa and unknown editions leave them blank and send just the token. The last test drives a
 * state, a listener and two kinds of request together and searches all the received bytes for
 * accessions.
 */
#include "powerscribe/feed_payload.h"

#include "powerscribe/feed_client.h"
#include "powerscribe/ps_event.h"
#include "powerscribe/ps_state.h"
#include "powerscribe/stateserver.h"
#include "powerscribe/study_key.h"
#include "support/bound_environment.h"
#include "support/eventually.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace tessal::test {
namespace {

using namespace std::chrono;
using ps::FeedEdition;
using ps::PSState;

// The edition goes to env_ in the initialiser list, so it is in place before keys_ is built. The
// data folder variable and the key file are set only in the constructor body, after keys_ exists,
// so the literal token in these tests also depends on StudyKey reading the key later than its
// construction.
class FeedPayload : public ::testing::Test {
protected:
    explicit FeedPayload(std::u16string edition = u"personal") : env_(std::move(edition)) {
        env_.desk().scripted_environment().set_variable(u"TESSALHUB_DATA_DIR", data_dir_.path().toStdU16String());
        QDir().mkpath(data_dir_.filePath("state"));
        QFile f(data_dir_.filePath("state/studykey.json"));
        f.open(QIODevice::WriteOnly);
        f.write(R"({"v": 1, "key": "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"})");
    }

    static PSState open_study() {
        PSState s;
        s.report_open = true;
        s.accessions = {"B-22", "ACC1"};  // the anchor first
        s.mic = ps::Mic::on;
        s.dict_stops = 3;
        s.event_seq = 41;
        // The two escaped bytes are one UTF-8 letter, there to show how text outside ASCII is
        // written.
        s.exam_name = QString::fromUtf8("CT T\xc3\xaaTE");
        return s;
    }

    QTemporaryDir data_dir_;
    BoundEnvironment env_;
    ps::StudyKey keys_{env_.desk().os()};
};

TEST_F(FeedPayload, CarriesTheStateInTheOrderAndFormThePageReads) {
    const auto p = ps::payload_for(open_study(), keys_, FeedEdition::running());
    EXPECT_EQ(p.event_seq, 41u);
    // The token was computed apart from this program under the planted key.
    EXPECT_EQ(p.json,
              R"({"v": 2, "accession": "B-22,ACC1", "studyKey": "69f0137ba6c64a4cf39f8c66", "reportOpen": true, )"
              R"("micOn": true, "dictStops": 3, "eventSeq": 41, "edition": "personal", "hubVersion": "1.3.27", )"
              R"("examName": "CT T\u00eaTE", "readyPing": 1})");
}

TEST_F(FeedPayload, ClosedStudyKeepsItsTokenButNotItsExamName) {
    PSState s = open_study();
    s.report_open = false;
    s.mic = ps::Mic::off;
    const auto doc = nlohmann::json::parse(ps::payload_for(s, keys_, FeedEdition::running()).json);
    EXPECT_EQ(doc["studyKey"], "69f0137ba6c64a4cf39f8c66");
    EXPECT_EQ(doc["examName"], "");
    EXPECT_EQ(doc["micOn"], false);
    EXPECT_EQ(doc["reportOpen"], false);

    // A default state has no accessions, so there is nothing to make a token from and the field is
    // blank.
    const auto empty = nlohmann::json::parse(ps::payload_for(PSState{}, keys_, FeedEdition::running()).json);
    EXPECT_EQ(empty["accession"], "");
    EXPECT_EQ(empty["studyKey"], "");
}

// "Open, accessions unknown" has a token of its own per open: never the last
// study's, never the blank of "nothing open", never another open's.
TEST_F(FeedPayload, AnOpenStudyWhoseAccessionsAreUnknownHasATokenOfItsOwn) {
    PSState closed = open_study();
    closed.report_open = false;
    // study_seq tells one open from another. With no accessions to go by, the token must change as
    // it goes from 8 to 10.
    closed.study_seq = 7;
    const auto closed_doc = nlohmann::json::parse(ps::payload_for(closed, keys_, FeedEdition::running()).json);
    PSState unknown = closed;
    unknown.report_open = true;
    unknown.accessions.clear();
    unknown.accessions_unknown = true;
    unknown.study_seq = 8;
    const auto doc = nlohmann::json::parse(ps::payload_for(unknown, keys_, FeedEdition::running()).json);
    EXPECT_EQ(doc["reportOpen"], true);
    EXPECT_EQ(doc["accession"], "");
    const std::string token = doc["studyKey"];
    EXPECT_EQ(token.size(), 24u);
    EXPECT_NE(token, closed_doc["studyKey"]);
    // open_token must give the same value as the payload, or the two could not be matched for a
    // study with unknown accessions.
    EXPECT_EQ(QString::fromStdString(token), keys_.open_token(unknown)) << "the transfers' token";
    unknown.study_seq = 10;
    EXPECT_NE(nlohmann::json::parse(ps::payload_for(unknown, keys_, FeedEdition::running()).json)["studyKey"], token);
    // Its close leaves no token behind: the closed study's accessions were never known.
    unknown.report_open = false;
    unknown.accessions_unknown = false;
    EXPECT_EQ(nlohmann::json::parse(ps::payload_for(unknown, keys_, FeedEdition::running()).json)["studyKey"], "");
}

TEST_F(FeedPayload, UnknownEditionSendsTheTokenOnlyAndTakesNoPing) {
    const auto doc = nlohmann::json::parse(ps::payload_for(open_study(), keys_, FeedEdition::unknown()).json);
    EXPECT_EQ(doc["accession"], "");
    EXPECT_EQ(doc["studyKey"], "69f0137ba6c64a4cf39f8c66");
    EXPECT_EQ(doc["readyPing"], 0);
    EXPECT_EQ(doc["hubVersion"], "");
}

class SecureFeed : public FeedPayload {
protected:
    SecureFeed() : FeedPayload(u"hipaa") {}
};

TEST_F(SecureFeed, PayloadWithholdsTheAccession) {
    const auto doc = nlohmann::json::parse(ps::payload_for(open_study(), keys_, FeedEdition::running()).json);
    EXPECT_EQ(doc["accession"], "");
    EXPECT_EQ(doc["studyKey"], "69f0137ba6c64a4cf39f8c66");
    EXPECT_EQ(doc["edition"], "hipaa");
    EXPECT_EQ(doc["readyPing"], 1);
}

// Everything the Secure feed sends, over the wire, for a run of studies.
TEST_F(SecureFeed, NoAccessionShapedTextIsEverSent) {
    // The first three fit the patterns checked at the end. "RAD-0099-17" and "acc-55501" fit none
    // of them, so only the direct search can find those two.
    const QStringList planted = {"A1234567KOVB", "CT12345678", "12345678", "RAD-0099-17", "acc-55501"};
    PSState state;
    std::mutex state_mutex;
    // The server gets a desktop of its own in real time, because the stream is read against the
    // real clock; keys_ still uses the one in env_.
    platform::sim::Desktop real_time({.virtual_time = false});
    ps::StateServer::Options options;
    options.port = 0;
    // Short enough for keep-alives to fall among the payloads, so that their text is searched as
    // well.
    options.keepalive_interval = milliseconds(20);
    auto server_ptr = std::make_shared<ps::StateServer>(
        real_time.os(),
        [&] {
            std::lock_guard lock(state_mutex);
            return ps::payload_for(state, keys_, FeedEdition::running());
        },
        nullptr, options);
    auto& server = *server_ptr;
    const auto listener = ps::feed_listener(server_ptr, keys_);
    server.start();
    ASSERT_TRUE(server.wait_ready(seconds(5)));
    const auto port = *server.bound_port();

    RawClient stream(port);
    ASSERT_TRUE(stream.send_all("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://tessal.ai\r\n\r\n"));
    // The response headers end in CR LF CR LF, which does not contain two line feeds in a row, so
    // this reads past them to the end of the first event.
    std::string wire = stream.read_until("\n\n", seconds(3));
    // The stream must be counted as a listener before the first study is announced, or it could
    // miss that event.
    ASSERT_TRUE(eventually([&] { return server.listener_count() == 1; }));

    long long seq = 0;
    for (const QString& accession : planted) {
        PSState next;
        // The second accession starts with the first, so one search finds either. The same text is
        // also put in last_close and in the event, to cover each way it could reach the wire.
        next.accessions = {accession, accession + "2"};
        next.report_open = true;
        next.last_close = ps::LastClose{{accession}, "final", 1.0};
        next.event_seq = ++seq;
        {
            // The state is replaced before the listener is called and before /state is asked, so
            // both tell of the same study.
            std::lock_guard lock(state_mutex);
            state = next;
        }
        ps::PSEvent opened;
        opened.kind = ps::EventKind::opened;
        opened.accessions = next.accessions;
        listener(opened, next);
        // Reading up to "data: " first skips any keep-alive; the second read then takes the
        // payload itself.
        wire += stream.read_until("data: ", seconds(3));
        wire += stream.read_until("\n\n", seconds(3));
        wire += send_request(port, "GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Stopped before the last read, so anything still waiting on the stream ends up in wire too.
    server.stop();
    wire += stream.read_until_close(seconds(2));

    // An accession sent as UTF-16 would have a zero byte after each ASCII letter and slip past the
    // text search below.
    EXPECT_EQ(std::count(wire.begin(), wire.end(), '\0'), 0);
    // Each payload's token is opaque hexadecimal; everything else is checked.
    const QString text = QString::fromStdString(wire).remove(QRegularExpression(R"("studyKey": "[0-9a-f]{24}")"));
    // One payload came when the stream opened, then one on the stream and one from /state for each
    // accession: 2 * 5 + 1 = 11. A lower count would mean that part of the traffic was not
    // searched.
    EXPECT_EQ(text.count(QStringLiteral(R"("accession": "")")), 2 * planted.size() + 1);
    for (const QString& accession : planted) {
        EXPECT_FALSE(text.contains(accession, Qt::CaseInsensitive)) << accession.toStdString();
    }
    // The shapes the log masks: letter-led, prefixed numbers, long digit runs.
    const QRegularExpression shaped(R"(\b[A-Za-z]\d{5,}[A-Za-z0-9]{4}\b|\b[A-Za-z]{2,3}\d{6,}\b|\d{7,})");
    // For example, "A1234567KOVB" fits the first pattern, "CT12345678" the second and "12345678"
    // the third. The tokens had to be removed first, since hexadecimal can hold seven digits in a
    // row.
    EXPECT_FALSE(shaped.match(text).hasMatch()) << shaped.match(text).captured().toStdString();
}

}  // namespace
}  // namespace tessal::test
