#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamLocalUser.h"
#include "platform/steam/SteamStandIn.h"

#include "support/FileText.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
class SteamApi : public ::testing::Test {
protected:
    void SetUp() override {
        // The name joins the process id and the test name, so test processes running side by side
        // do not share a folder: process 4711 in SteamIdParsing gets
        // brasswick-steam-4711-SteamIdParsing.
        dataHome =
            fs::temp_directory_path() / ("brasswick-steam-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by an interrupted run is cleared first;
        // an old local_user_id in it would change what the id tests see.
        fs::remove_all(dataHome);
        fs::create_directories(dataHome);
        xdg.emplace("XDG_DATA_HOME", dataHome.c_str());
    }
    void TearDown() override {
        SteamAPI_Shutdown();
        xdg.reset();
        fs::remove_all(dataHome);
    }

    // Where the stored id is expected below XDG_DATA_HOME. Tests that pass a folder to storedId
    // themselves do not use this path.
    fs::path idFile() const {
        return dataHome / "Pellagrin" / "Brasswick" / "SteamStandIn" / "local_user_id";
    }

    fs::path dataHome;
    // Optional because its value, the folder, is known only once SetUp has run; TearDown resets it
    // before the folder is deleted.
    std::optional<ScopedEnv> xdg;
    // These four start as null so that settings from the developer's shell do not leak in.
    // WithoutEnvironmentTheUserIdIsMadeOnceAndKept depends on that: with BRASSWICK_STEAM_ID set,
    // no id file would be expected.
    ScopedEnv fail{"BRASSWICK_STEAM_FAIL", nullptr};
    ScopedEnv loggedOff{"BRASSWICK_STEAM_LOGGED_OFF", nullptr};
    ScopedEnv steamId{"BRASSWICK_STEAM_ID", nullptr};
    ScopedEnv persona{"BRASSWICK_PERSONA", nullptr};
};

// A record of another callback id.
struct OtherRecord {
    // Must differ from the join request's id, 337, since the delivery test counts on this record
    // reaching no JoinListener.
    static constexpr int k_iCallback = 338;
    int value;
};

// Records the join requests it receives.
struct JoinListener {
    // Registers on construction, before or after SteamAPI_Init. The callback holds this object's
    // address, so a listener must not be copied or moved while registered.
    JoinListener() : callback(this, &JoinListener::onJoin) {}
    void onJoin(GameRichPresenceJoinRequested_t* request) {
        friends.push_back(request->m_steamIDFriend.ConvertToUint64());
        // The text is copied out of the record, so the tests can compare it after the delivery is
        // over.
        connects.emplace_back(request->m_rgchConnect);
        // Runs after both vectors have grown, so a hook can tell from friends.size() which
        // delivery it is in.
        if (onEach) {
            onEach();
        }
    }
    std::vector<std::uint64_t> friends;
    std::vector<std::string> connects;
    std::function<void()> onEach;
    // Declared last: the vectors exist before the callback is registered, and on destruction the
    // callback goes before the vectors it fills.
    CCallback<JoinListener, GameRichPresenceJoinRequested_t> callback;
};

} // namespace

TEST_F(SteamApi, InitFailsOnRequestAndLeavesNoInterfaces) {
    ScopedEnv failNow("BRASSWICK_STEAM_FAIL", "1");
    EXPECT_FALSE(SteamAPI_Init());
    // Zero is the pipe value for "not running"; after a successful init the next test expects a
    // non-zero one.
    EXPECT_EQ(SteamAPI_GetHSteamPipe(), 0);
    EXPECT_EQ(SteamClient(), nullptr);
    EXPECT_EQ(SteamUser(), nullptr);
    EXPECT_EQ(SteamFriends(), nullptr);
    EXPECT_EQ(SteamApps(), nullptr);
    SteamAPI_RunCallbacks(); // harmless without a running stand-in
}

TEST_F(SteamApi, EnvironmentGivesIdPersonaAndLogOnState) {
    ScopedEnv id("BRASSWICK_STEAM_ID", "76561198000000042");
    ScopedEnv name("BRASSWICK_PERSONA", "Tinker Jo");
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_NE(SteamAPI_GetHSteamPipe(), 0);
    ASSERT_NE(SteamUser(), nullptr);
    EXPECT_TRUE(SteamUser()->BLoggedOn());
    EXPECT_EQ(SteamUser()->GetSteamID().ConvertToUint64(), 76561198000000042ull);
    EXPECT_STREQ(SteamFriends()->GetPersonaName(), "Tinker Jo");
    EXPECT_GT(SteamApps()->GetAppBuildId(), 0);
    EXPECT_FALSE(fs::exists(idFile())) << "an id from the environment needs no stored id";
    SteamAPI_Shutdown();

    // Set between the shutdown and the next init, so the new instance starts with it in place.
    ScopedEnv off("BRASSWICK_STEAM_LOGGED_OFF", "1");
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_FALSE(SteamUser()->BLoggedOn());
}

TEST_F(SteamApi, WithoutEnvironmentTheUserIdIsMadeOnceAndKept) {
    ASSERT_TRUE(SteamAPI_Init());
    const CSteamID first = SteamUser()->GetSteamID();
    // The upper 32 bits must be the fixed prefix and the lower 32 bits the account number. For
    // example 76561198000000042 is 17825793 times 2^32 plus 39734314, so its account number is
    // 39734314.
    EXPECT_EQ(first.ConvertToUint64() & 0xFFFFFFFF00000000ull, kSteamIndividualAccountPrefix);
    EXPECT_NE(first.GetAccountID(), 0u);
    // The file is plain text: the whole id in decimal and a newline, not just the account number.
    EXPECT_EQ(fileText(idFile()), std::to_string(first.ConvertToUint64()) + "\n");
    EXPECT_STREQ(SteamFriends()->GetPersonaName(), SteamLocalUser::loginName().c_str());
    SteamAPI_Shutdown();

    ASSERT_TRUE(SteamAPI_Init());
    // The environment still gives no id, so an equal id after the restart can only come from the
    // file written by the first start.
    EXPECT_EQ(SteamUser()->GetSteamID(), first);
}

TEST_F(SteamApi, InvalidEnvironmentIdIsReportedAndTheStoredIdUsed) {
    std::vector<std::string> warnings;
    const auto warn = [&](const std::string& text) { warnings.push_back(text); };
    const fs::path folder = dataHome / "folder";
    // Called before the loop so that the folder already holds a valid id. Each resolve below must
    // then return this id and not make a new one.
    const std::uint64_t stored = SteamLocalUser::storedId(folder, warn);
    // Covers empty text, letters, zero, signs, spaces on either side and two overflows. The C
    // library's strtoull would accept "-5", "+5" and " 42", so the parser has to be stricter than
    // that. 18446744073709551616 is 2^64, one above the largest value, and has as many digits as
    // the largest valid id, so counting digits is not enough to find it.
    for (const char* bad :
         {"", "abc", "0", "-5", "+5", " 42", "42 ", "18446744073709551616", "99999999999999999999"}) {
        // Drops the warnings of the pass before (and of storedId), so the count of one belongs to
        // this text alone.
        warnings.clear();
        const SteamLocalUser user = SteamLocalUser::resolve(bad, nullptr, nullptr, folder, warn);
        EXPECT_EQ(user.id, stored) << "'" << bad << "'";
        ASSERT_EQ(warnings.size(), 1u) << "'" << bad << "'";
        EXPECT_NE(warnings[0].find("BRASSWICK_STEAM_ID"), std::string::npos);
    }
}

// An id is decimal digits only, not zero, and must fit 64 bits. The accepted cases include both
// ends of that range, 1 and 2^64 - 1.
TEST_F(SteamApi, SteamIdParsing) {
    EXPECT_EQ(SteamLocalUser::parseSteamId("1"), 1u);
    EXPECT_EQ(SteamLocalUser::parseSteamId("76561198000000042"), 76561198000000042ull);
    EXPECT_EQ(SteamLocalUser::parseSteamId("18446744073709551615"), 18446744073709551615ull);
    // Leading zeros are allowed and do not count as overflow: these 20 digits have the value 7.
    // "000" below is refused for its value, not for its zeros.
    EXPECT_EQ(SteamLocalUser::parseSteamId("00000000000000000007"), 7u);
    // The last three begin with valid digits, so a parser that stopped at the first other
    // character would wrongly return 1, 0 and 12. 184467440737095516150 is ten times the largest
    // value and has one digit more.
    for (const char* bad :
         {"", "0", "000", "18446744073709551616", "184467440737095516150", "1e5", "0x10", "12a"}) {
        EXPECT_FALSE(SteamLocalUser::parseSteamId(bad)) << "'" << bad << "'";
    }
}

// A file that does not parse counts as having no id: a new one is made, written over the damaged
// text and reported once. The second storedId call then has to read that same id back.
TEST_F(SteamApi, DamagedIdFileIsReplaced) {
    std::vector<std::string> warnings;
    const auto warn = [&](const std::string& text) { warnings.push_back(text); };
    const fs::path folder = dataHome / "damaged";
    fs::create_directories(folder);
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // storedId opens the file.
    std::ofstream(folder / "local_user_id") << "not an id\n";
    const std::uint64_t id = SteamLocalUser::storedId(folder, warn);
    EXPECT_EQ(id & 0xFFFFFFFF00000000ull, kSteamIndividualAccountPrefix);
    EXPECT_EQ(fileText(folder / "local_user_id"), std::to_string(id) + "\n");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("damaged"), std::string::npos);
    EXPECT_EQ(SteamLocalUser::storedId(folder, warn), id);
}

// Failing to store an id must not stop the user from getting one. Both ways of having no place for
// it are tried: a folder that cannot be made, and no folder at all. Each costs exactly one
// warning.
TEST_F(SteamApi, UnwritableFolderGivesAnIdForThisRunAndAWarning) {
    std::vector<std::string> warnings;
    const auto warn = [&](const std::string& text) { warnings.push_back(text); };
    // A file where the folder should be: the folder cannot be made (also as root).
    std::ofstream(dataHome / "blocked") << "x";
    const std::uint64_t id = SteamLocalUser::storedId(dataHome / "blocked" / "SteamStandIn", warn);
    EXPECT_EQ(id & 0xFFFFFFFF00000000ull, kSteamIndividualAccountPrefix);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("this run only"), std::string::npos);

    warnings.clear();
    // The missing folder is passed as nullopt, and the null first argument means the environment
    // gives no id, so the id has to be made up on the spot.
    const SteamLocalUser user = SteamLocalUser::resolve(nullptr, "", nullptr, std::nullopt, warn);
    EXPECT_NE(user.id, 0u);
    EXPECT_EQ(warnings.size(), 1u) << "no user data folder";
    EXPECT_EQ(user.personaName, SteamLocalUser::loginName())
        << "an empty persona falls back to the login name";
}

// Eight processes ask for the id in a folder that does not exist yet, so they compete to create
// it. Whoever loses must return the winner's id, not the one it made itself.
TEST_F(SteamApi, ProcessesStartingTogetherAgreeOnTheStoredId) {
    const fs::path folder = dataHome / "race";
    constexpr int kProcesses = 8;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child leaves through _exit on the lines below, so it never runs the fixture's
            // TearDown, which would delete the folder its siblings are still using.
            const std::uint64_t id = SteamLocalUser::storedId(folder, [](const std::string&) {});
            // A write of eight bytes to a pipe is far below PIPE_BUF and therefore atomic, so the
            // ids of several children cannot mix.
            const ssize_t written = ::write(fds[1], &id, sizeof id);
            ::_exit(written == sizeof id ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(fds[1]);
    std::vector<std::uint64_t> ids;
    std::uint64_t id = 0;
    // The loop ends when read returns 0, which happens only after every copy of the write end is
    // closed. That is why the parent closed its own copy above; otherwise it would wait here
    // forever.
    while (::read(fds[0], &id, sizeof id) == sizeof id) {
        ids.push_back(id);
    }
    ::close(fds[0]);
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Collects each child and shows that it ended by itself with 0; exit code 1 means its id
        // did not go into the pipe whole.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Stops here if an id is missing, since the lines below read ids[0].
    ASSERT_EQ(ids.size(), std::size_t(kProcesses));
    for (std::uint64_t each : ids) {
        EXPECT_EQ(each, ids[0]);
    }
    // The file must agree as well: equal answers are of no use if the next start would read
    // another id.
    EXPECT_EQ(fileText(folder / "local_user_id"), std::to_string(ids[0]) + "\n");
}

TEST_F(SteamApi, JoinRequestIsDeliveredByIdInRunCallbacks) {
    JoinListener listener; // registered before SteamAPI_Init, as the application object is
    ASSERT_TRUE(SteamAPI_Init());
    SteamStandIn* standIn = SteamStandIn::instance();
    ASSERT_NE(standIn, nullptr);

    standIn->postJoinRequest(CSteamID(76561198000000001ull), "-connect_steam_id 76561198000000001");
    // 400 characters are more than the connect field holds. It keeps 255 of them, leaving room for
    // the ending zero.
    standIn->postJoinRequest(CSteamID(76561198000000002ull), std::string(400, 'x'));
    // Posted last to show that a record without a listener is still queued and later taken out: 3
    // are pending before the run and 0 after it.
    standIn->post(OtherRecord{5});
    EXPECT_TRUE(listener.friends.empty()) << "nothing is delivered before SteamAPI_RunCallbacks";
    EXPECT_EQ(standIn->pendingCallbacks(), 3u);

    SteamAPI_RunCallbacks();
    ASSERT_EQ(listener.friends.size(), 2u) << "only id 337 reaches the listener";
    EXPECT_EQ(listener.friends[0], 76561198000000001ull);
    EXPECT_EQ(listener.connects[0], "-connect_steam_id 76561198000000001");
    EXPECT_EQ(listener.friends[1], 76561198000000002ull);
    EXPECT_EQ(listener.connects[1], std::string(255, 'x')) << "the connect text is cut to its field";
    EXPECT_EQ(standIn->pendingCallbacks(), 0u);

    SteamAPI_RunCallbacks();
    EXPECT_EQ(listener.friends.size(), 2u) << "each record is delivered once";
}

TEST_F(SteamApi, CallbacksPostedOrUnregisteredDuringDeliveryAreRespected) {
    ASSERT_TRUE(SteamAPI_Init());
    SteamStandIn* standIn = SteamStandIn::instance();
    // The order of these two declarations matters: first registers before second and is therefore
    // called first for each record.
    JoinListener first;
    auto second = std::make_unique<JoinListener>();
    // The first listener posts a new request and unregisters the second one.
    first.onEach = [&] {
        // Acts on the first delivery only. Request 1 makes the size 1, so request 3 is posted and
        // the second listener leaves; requests 2 and 3 make it 2 and 3 and do nothing. Without the
        // check each delivery would post another request.
        if (first.friends.size() == 1) {
            standIn->postJoinRequest(CSteamID(3), "later");
            // Happens while request 1 is still being handed out and before the second listener's
            // turn, so delivery must look again whether a listener is registered before calling
            // it.
            second->callback.Unregister();
        }
    };
    standIn->postJoinRequest(CSteamID(1), "a");
    standIn->postJoinRequest(CSteamID(2), "b");
    // Requests 1 and 2 were queued at the start and are delivered now. Request 3 has to wait,
    // which keeps a listener that posts from its own handler from holding one run open without
    // end.
    SteamAPI_RunCallbacks();
    EXPECT_EQ(first.friends, (std::vector<std::uint64_t>{1, 2}));
    // Registration order decides who runs first: the second listener got nothing.
    EXPECT_TRUE(second->friends.empty());
    EXPECT_FALSE(second->callback.IsRegistered());

    SteamAPI_RunCallbacks();
    EXPECT_EQ(first.friends, (std::vector<std::uint64_t>{1, 2, 3})) << "posted during delivery: next run";

    // A destroyed listener is never called.
    auto third = std::make_unique<JoinListener>();
    // Posted while the third listener is still registered, and it is gone before the run. Who gets
    // a record is therefore decided at delivery, not at posting.
    standIn->postJoinRequest(CSteamID(4), "d");
    third.reset();
    SteamAPI_RunCallbacks();
    EXPECT_EQ(first.friends.back(), 4u);
}

TEST_F(SteamApi, ShutdownDropsQueuedCallbacksButKeepsRegistrations) {
    JoinListener listener;
    ASSERT_TRUE(SteamAPI_Init());
    SteamStandIn::instance()->postJoinRequest(CSteamID(7), "dropped");
    SteamAPI_Shutdown();
    EXPECT_EQ(SteamStandIn::instance(), nullptr);
    ASSERT_TRUE(SteamAPI_Init());
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(listener.friends.empty());
    EXPECT_TRUE(listener.callback.IsRegistered());
    // Fetches the instance again, as the one used for request 7 ended with the shutdown.
    SteamStandIn::instance()->postJoinRequest(CSteamID(8), "kept");
    SteamAPI_RunCallbacks();
    EXPECT_EQ(listener.friends, (std::vector<std::uint64_t>{8}));
}

TEST_F(SteamApi, WarningsReachTheHook) {
    ASSERT_TRUE(SteamAPI_Init());
    // The hook is a plain function pointer, so its lambda cannot capture anything and can reach
    // only static data.
    static std::vector<std::pair<int, std::string>> received;
    // The vector outlives the test, so entries of an earlier round would remain when the test is
    // repeated in one process.
    received.clear();
    SteamClient()->SetWarningMessageHook(
        [](int severity, const char* text) { received.emplace_back(severity, text); });
    SteamStandIn::instance()->warn("test warning");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, 1);
    EXPECT_EQ(received[0].second, "test warning");
    SteamClient()->SetWarningMessageHook(nullptr);
    SteamStandIn::instance()->warn("not hooked");
    EXPECT_EQ(received.size(), 1u);
}

// Posting may happen on any thread, but listeners run on the thread that calls
// SteamAPI_RunCallbacks. The listener's vectors are thus touched by the main thread alone and need
// no lock.
TEST_F(SteamApi, CallbacksPostedFromAnotherThreadAllArrive) {
    JoinListener listener;
    ASSERT_TRUE(SteamAPI_Init());
    SteamStandIn* standIn = SteamStandIn::instance();
    constexpr int kCount = 2000;
    std::thread poster([&] {
        for (int i = 1; i <= kCount; ++i) {
            standIn->postJoinRequest(CSteamID(std::uint64_t(i)), "t");
        }
    });
    // Posting and delivery overlap on purpose, so records arrive while the queue is being emptied.
    // The loop ends only once all 2000 have come.
    while (listener.friends.size() < std::size_t(kCount)) {
        SteamAPI_RunCallbacks();
        std::this_thread::yield();
    }
    poster.join();
    // The posted ids run from 1 to 2000, so entry i must be i + 1: entry 0 is 1 and entry 1999 is
    // 2000. A lost, doubled or swapped record shows at the first index that differs.
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(listener.friends[std::size_t(i)], std::uint64_t(i + 1)) << "in posting order";
    }
}

TEST_F(SteamApi, OverlayPageRequestsAreKeptInOrderUntilShutdown) {
    ASSERT_TRUE(SteamAPI_Init());
    SteamFriends()->ActivateGameOverlay("Friends");
    // A null page name is kept as an empty text, so it still has its place between the other two.
    SteamFriends()->ActivateGameOverlay(nullptr);
    SteamFriends()->ActivateGameOverlay("Achievements");
    EXPECT_EQ(SteamStandIn::instance()->overlayRequests(),
              (std::vector<std::string>{"Friends", "", "Achievements"}));
    SteamAPI_Shutdown();
    EXPECT_EQ(SteamFriends(), nullptr);
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_TRUE(SteamStandIn::instance()->overlayRequests().empty());
}

TEST_F(SteamApi, OverlayWebPagesAreRecordedBoundedAndNotOpened) {
    ASSERT_TRUE(SteamAPI_Init());
    // 5020 characters, to go over the limit. The stored text must be its first MaxWebPageAddress
    // characters, cut and not refused.
    const std::string longAddress = "https://example.org/" + std::string(5000, 'x');
    SteamFriends()->ActivateGameOverlayToWebPage("https://example.org/brasswick");
    SteamFriends()->ActivateGameOverlayToWebPage(nullptr);
    SteamFriends()->ActivateGameOverlayToWebPage(longAddress.c_str());
    const std::vector<std::string> pages = SteamStandIn::instance()->overlayWebPages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], "https://example.org/brasswick");
    EXPECT_EQ(pages[1], "");
    EXPECT_EQ(pages[2], longAddress.substr(0, SteamStandIn::MaxWebPageAddress));
    EXPECT_TRUE(SteamStandIn::instance()->overlayRequests().empty()) << "no overlay page besides the browser";
    SteamAPI_Shutdown();
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_TRUE(SteamStandIn::instance()->overlayWebPages().empty());
    SteamAPI_Shutdown();
}

namespace {

// Records the Workshop answers it waits for.
struct WorkshopListener {
    void onCreated(CreateItemResult_t* result, bool ioFailure) {
        // A failed call is recorded as 0. A refused creation also ends up as 0, so for these tests
        // 0 means "no item" either way.
        created.push_back(ioFailure ? 0 : result->m_nPublishedFileId);
    }
    void onSubmitted(SubmitItemUpdateResult_t* result, bool) { submitted.push_back(result->m_eResult); }
    void onSubscribed(RemoteStoragePublishedFileSubscribed_t* notice) {
        subscribedIds.push_back(notice->m_nPublishedFileId);
    }
    std::vector<PublishedFileId_t> created;
    std::vector<std::int32_t> submitted;
    std::vector<PublishedFileId_t> subscribedIds;
    // A call result waits for one call handle at a time and is bound with Set after the call is
    // made, unlike the callback below, which gets every record of its type.
    CCallResult<WorkshopListener, CreateItemResult_t> createResult;
    CCallResult<WorkshopListener, SubmitItemUpdateResult_t> submitResult;
    // Left unregistered here, so that a test can choose the user's pipe before it registers.
    CCallback<WorkshopListener, RemoteStoragePublishedFileSubscribed_t> subscribed;
};

} // namespace

// Follows one item through its life: created and uploaded by the process's own user, then
// subscribed, installed and queried by a second user in the same process. Each step uses what the
// step before left behind, above all the id in item.
TEST_F(SteamApi, WorkshopCallsAreAnsweredOnceInTheNextRunCallbacks) {
    ScopedEnv store("BRASSWICK_WORKSHOP_DIR", (dataHome / "Workshop").c_str());
    ScopedEnv networking("BRASSWICK_STEAM_NETWORKING", "0");
    ScopedEnv id("BRASSWICK_STEAM_ID", "76561198000000001");
    ASSERT_TRUE(SteamAPI_Init());
    ISteamUGC* ugc = SteamUGC();
    ASSERT_NE(ugc, nullptr);
    const AppId_t app = SteamUtils()->GetAppID();
    WorkshopListener ada;

    // Only the latest call an object waits for is answered; a cancelled one is not.
    const SteamAPICall_t first = ugc->CreateItem(app, 0);
    const SteamAPICall_t second = ugc->CreateItem(app, 0);
    ASSERT_NE(first, second);
    ada.createResult.Set(first, &ada, &WorkshopListener::onCreated);
    // Replaces the wait for the first call. Both items are created, but only one answer is
    // recorded.
    ada.createResult.Set(second, &ada, &WorkshopListener::onCreated);
    EXPECT_TRUE(ada.created.empty());
    SteamAPI_RunCallbacks();
    ASSERT_EQ(ada.created.size(), 1u);
    const PublishedFileId_t item = ada.created[0];
    EXPECT_NE(item, 0u);
    EXPECT_FALSE(ada.createResult.IsActive());
    ada.createResult.Set(ugc->CreateItem(app, 0), &ada, &WorkshopListener::onCreated);
    ada.createResult.Cancel();
    // Asks for an item of a different application, which is answered with id 0. The two runs that
    // follow leave time for a late answer to the cancelled call, so the expected list {item, 0}
    // shows that none came.
    ada.createResult.Set(ugc->CreateItem(app + 1, 0), &ada, &WorkshopListener::onCreated);
    SteamAPI_RunCallbacks();
    SteamAPI_RunCallbacks();
    EXPECT_EQ(ada.created, (std::vector<PublishedFileId_t>{item, 0}))
        << "another application's item is refused";

    // An upload is in progress until the next delivery, then answered.
    const fs::path content = dataHome / "content";
    fs::create_directories(content);
    // Ten bytes in the folder's only file, which is where the expected total and the installed
    // size of 10 come from.
    std::ofstream(content / "blueprint.json") << "0123456789";
    const UGCUpdateHandle_t update = ugc->StartItemUpdate(app, item);
    ASSERT_TRUE(ugc->SetItemContent(update, content.c_str()));
    ASSERT_TRUE(ugc->SetItemTitle(update, "Cart"));
    ada.submitResult.Set(ugc->SubmitItemUpdate(update, nullptr), &ada, &WorkshopListener::onSubmitted);
    EXPECT_FALSE(ugc->SetItemTitle(update, "Late")) << "a submitted update takes no more changes";
    // Start values that differ from the expected ones, so the call has to write both: processed
    // goes from 1 to 0 and total from 0 to 10.
    std::uint64_t processed = 1;
    std::uint64_t total = 0;
    EXPECT_EQ(ugc->GetItemUpdateProgress(update, &processed, &total), k_EItemUpdateStatusUploadingContent);
    EXPECT_EQ(processed, 0u);
    EXPECT_EQ(total, 10u);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(ada.submitted, std::vector<std::int32_t>{k_EResultOK});
    // With the answer delivered, the update handle is finished and has no progress any more.
    EXPECT_EQ(ugc->GetItemUpdateProgress(update, &processed, &total), k_EItemUpdateStatusInvalid);

    // Another user of the process may not change the item; it subscribes and installs it.
    std::unique_ptr<SteamStandIn> ben =
        SteamStandIn::createLocalUser(SteamLocalUser{76561198000000002ull, "Ben", true});
    ISteamUGC* benUgc = ben->userContext().ugc;
    WorkshopListener benListener;
    // The pipe is set before registering; it ties the listener to Ben. Without it the notice would
    // be looked for at the process's own user.
    benListener.subscribed.SetSteamPipe(ben->pipe());
    benListener.subscribed.Register(&benListener, &WorkshopListener::onSubscribed);
    // Starting and filling in the update are not where the refusal is expected: it comes as the
    // result of the submit. The title is checked again further down, where it must still be
    // "Cart".
    const UGCUpdateHandle_t theft = benUgc->StartItemUpdate(app, item);
    benUgc->SetItemTitle(theft, "Mine");
    benListener.submitResult.Set(benUgc->SubmitItemUpdate(theft, nullptr), &benListener,
                                 &WorkshopListener::onSubmitted);
    benUgc->SubscribeItem(item);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(benListener.submitted, std::vector<std::int32_t>{k_EResultAccessDenied});
    EXPECT_EQ(benListener.subscribedIds, std::vector<PublishedFileId_t>{item});
    EXPECT_TRUE(ada.subscribedIds.empty()) << "the notice is Ben's only";
    // Subscribing alone installs nothing; the installed flag appears only after DownloadItem.
    EXPECT_EQ(benUgc->GetItemState(item), k_EItemStateSubscribed);
    EXPECT_TRUE(benUgc->DownloadItem(item, false));
    EXPECT_FALSE(benUgc->DownloadItem(item, false)) << "the copy is current";
    EXPECT_EQ(benUgc->GetItemState(item), k_EItemStateSubscribed | k_EItemStateInstalled);
    std::array<char, 1024> folder{};
    // Four characters cannot hold the folder's path, so the call has to fail instead of returning
    // a cut path.
    std::array<char, 4> tooSmall{};
    std::uint64_t size = 0;
    std::uint32_t stamp = 0;
    ASSERT_TRUE(benUgc->GetItemInstallInfo(item, &size, folder.data(), folder.size(), &stamp));
    EXPECT_EQ(fileText(fs::path(folder.data()) / "blueprint.json"), "0123456789");
    EXPECT_EQ(size, 10u);
    EXPECT_FALSE(benUgc->GetItemInstallInfo(item, &size, tooSmall.data(), tooSmall.size(), &stamp));

    // The details name the owner; an unknown item answers "not found".
    PublishedFileId_t asked[] = {item, item + 100};
    const UGCQueryHandle_t query = benUgc->CreateQueryUGCDetailsRequest(asked, 2);
    // The answers are read directly after sending, without SteamAPI_RunCallbacks in between; only
    // the call handle is checked here.
    ASSERT_NE(benUgc->SendQueryUGCRequest(query), k_uAPICallInvalid);
    SteamUGCDetails_t details;
    ASSERT_TRUE(benUgc->GetQueryUGCResult(query, 0, &details));
    EXPECT_EQ(details.m_eResult, k_EResultOK);
    EXPECT_STREQ(details.m_rgchTitle, "Cart");
    EXPECT_EQ(details.m_ulSteamIDOwner, 76561198000000001ull);
    // The call itself succeeds for an unknown item, and the failure stands in that entry's
    // m_eResult. Index 2 lies behind the two ids asked for, so there the call fails.
    ASSERT_TRUE(benUgc->GetQueryUGCResult(query, 1, &details));
    EXPECT_EQ(details.m_eResult, k_EResultFileNotFound);
    EXPECT_FALSE(benUgc->GetQueryUGCResult(query, 2, &details));
    EXPECT_TRUE(benUgc->ReleaseQueryUGCRequest(query));
    // Ben is destroyed only at the end of the test, after this shutdown, so a local user must be
    // able to outlive the process's own instance.
    SteamAPI_Shutdown();
}
