#pragma once

#include "net/Clock.h"
#include "net/DiscoveryLookup.h"
#include "link/LinkView.h"
#include "link/Outcome.h"
#include "link/SessionLink.h"
#include "net/Socket.h"
#include "proto/Frame.h"
#include "proto/Handshake.h"
#include "proto/Hello.h"
#include "proto/Identity.h"
#include "proto/Status.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace bridge
{

class Capture;
class Outbox;
class SessionService;

/** The pause before the next attempt after a refusal, given the previous
    one (0 after anything else): 10 s, doubling up to 60 s. Pure. */
double refusalBackoff (double previousMs) noexcept;

/** The plug-in's connection to the application. One thread per instance
    finds the application through its discovery file, connects over local
    TCP, proves itself and introduces the bridge, then hands the session that
    streams the capture to the process's session service and sleeps until it
    ends; after every ending it decides when to try again.
    It also holds who this bridge is (its Identity and id), the status
    changes waiting to be sent, and the view of the connection that the
    editor shows.

    Threads: the host's threads call start(), setId() and setName(); the
    editor reads currentView(); the Link thread between sessions, and the
    session thread while one runs, read the capture and write the view.
    `viewMutex` guards the identity, the pending status, `started` and the
    view, and is held only for a copy or an assignment, or while the Link
    thread waits. The Link thread never blocks without a bound (while its
    session runs it waits for the service, which a stop request wakes at
    once and whose next pass then ends the session), so the destructor
    returns promptly whatever it was doing. */
class Link final : private SessionLink
{
public:
    /** Who a bridge is; copied into every Hello. */
    using Identity = proto::BridgeIdentity;

    /** The connection's state as the window shows it. Defined beside the
        view (link/LinkView.h) because the session and the handshake, which the
        Link is made of, write it before the Link is declared. */
    using State = LinkState;

    /** What the window shows of the connection: its state and texts together. */
    using View = LinkView;

    /** A stored callable that can be replaced while another thread calls it:
        once set() returns, the previous callable is neither running nor ever
        called again. The caller of call() holds no other lock of the Link. */
    class Callback
    {
    public:
        /** Any thread; allocates when `callable` does. */
        void set (std::function<void()> callable);

        /** Calls the stored callable, if any. The thread that runs the
            session (the session thread). */
        void call();

    private:
        std::mutex lock;
        std::function<void()> callable;
    };

    /** A Link reading the given capture, which must outlive it. Its view is
        `Starting` until the Link thread looks for the application. `clock`
        times every pause and limit of the Link thread (tests pass a faster
        one) and must outlive the Link. The discovery file is looked for in
        `discoveryFolderToUse`, or in the user's folder when it is empty
        (tests name a folder of their own). Message thread; allocates. */
    explicit Link (Capture& captureToRead, const Clock& clockToUse = Clock::steady(),
                   std::string discoveryFolderToUse = {});

    /** Stops the Link thread: wakes its wait and the session thread, shuts
        its socket down and joins it. Message thread. */
    ~Link();

    Link (const Link&) = delete;
    Link& operator= (const Link&) = delete;

    /** Called on the thread that runs the session when the application
        assigned a new id; installed and emptied by the processor. */
    Callback idChanged;

    /** Replaces the Identity with `newIdentity`, except that an id the Link
        already holds is kept; the first call starts the Link thread. False
        when the thread could not be created (the Link then stays `Starting`
        and no later call tries again). Message thread (prepare); allocates. */
    bool start (Identity newIdentity);

    /** Makes `id` the bridge's id. A different id also asks a running session
        to end (waking the session thread), so that the next Hello carries it;
        the current id changes nothing. Any thread but the audio thread;
        allocates. */
    void setId (std::string id);

    /** Takes a track name: when it differs from the Identity's, it becomes the
        Identity's name and is posted in the pending status patch. Nothing
        wakes the Link thread. Any thread but the audio thread; allocates. */
    void setName (std::string name);

    /** Makes `assigned` the bridge's id if the id is still `answered` (the
        one the Hello carried), and says whether it did. An id the host set in
        between (a restored project) is kept. Any thread but the audio
        thread; allocates. */
    bool adoptAssignedId (const std::string& answered, const std::string& assigned);

    /** A copy of the view, state and texts together. Any thread; allocates. */
    View currentView() const;

    /** A copy of the current id (empty when there is none). Any thread; allocates. */
    std::string currentId() const;

    /** A copy of the whole Identity. Any thread; allocates. */
    Identity currentIdentity() const;

    /** The status changes posted since the last call, leaving none pending.
        The thread that runs the session; allocates. */
    proto::StatusPatch takePendingStatus() override;

    /** Whether start() has been called. Any thread. */
    bool isStarted() const;

    /** Whether a new id asked for a reconnection that no attempt has taken
        up yet. Any thread. */
    bool reconnectRequested() const noexcept { return reconnect.load(); }

    /** Publishes a view: `reason` always replaces the first text, `appVersion`
        the second only for `Searching` or when it is not empty. The Link
        thread, or the thread that runs the session. */
    void setView (LinkState state, std::string reason, std::string appVersion) override;

    /** Sends all `length` bytes within `timeoutMs`; false on a send error, a
        stop request or the time-out. Link thread. */
    bool sendAll (const void* data, std::size_t length, double timeoutMs);

private:
    bool sessionMustEnd() const noexcept override { return stopping.load() || reconnect.load(); }
    Socket& sessionSocket() noexcept override { return socket; }
    const Clock& sessionClock() const noexcept override { return clock; }
    bool takeAssignedId (const std::string& answered, const std::string& assigned) override;

    void run();
    Outcome attempt (const proto::Discovery& discovery);
    /** Nothing once the Hello has gone out and the session may begin, with
        `outbox` begun for it. */
    std::optional<Outcome> handshake (const proto::Discovery& discovery, proto::FrameReader& reader, Outbox& outbox,
                                      std::string& helloId);
    /** Nothing when both sides agreed on the challenge; otherwise why the
        attempt ends, with the view saying so. */
    std::optional<Outcome> judgeChallenge (proto::ChallengeResult check, const proto::Discovery& discovery);
    /** A Hello carrying the current identity; clears the status waiting to
        be sent, which it makes old news. */
    proto::Hello helloOfIdentity();
    /** The application to try next, once the capture is prepared and a
        discovery file names one; nothing after waiting a while otherwise. */
    std::optional<proto::Discovery> findApplication();
    void waitFor (double clockMs);

    const Clock& clock;
    const std::string discoveryFolderGiven; ///< empty: the user's, found afresh on every attempt
    Capture& capture;
    std::shared_ptr<SessionService> service;
    double tempoSeen = 0.0; ///< the last session's Outbox's lastTempo(), for the next one (Link thread)
    Socket socket;
    std::mutex socketMutex;
    std::thread thread;
    std::atomic<bool> stopping { false };
    std::atomic<bool> reconnect { false };

    mutable std::mutex viewMutex;
    std::condition_variable wake;
    Identity identity;
    proto::StatusPatch pendingStatus;
    /** Whether pendingStatus holds anything; written under viewMutex. */
    std::atomic<bool> statusPosted { false };
    bool started = false;
    View view;
};

} // namespace bridge
