#include "platform/peer/RakPeer.h"

#include "platform/peer/PeerHandshake.h"

#include <enet/enet.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>

namespace {

uint64_t randomGuid() {
    std::random_device device;
    uint64_t guid = 0;
    while (guid == 0 || guid == UnassignedPeerGuid) {
        guid = (uint64_t(device()) << 32) ^ uint64_t(device());
    }
    return guid;
}

PeerAddress addressOf(const ENetAddress& address) {
    return PeerAddress{ENET_NET_TO_HOST_32(address.host), address.port};
}

// Packets that a remote system may send: the application's own messages, also behind a time
// stamp. Everything below the application's first id is the peer's own notices, which a
// remote must not be able to forge.
bool isApplicationPacket(const uint8_t* data, size_t size) {
    if (size == 0) {
        return false;
    }
    if (data[0] >= ID_USER_PACKET_ENUM) {
        return true;
    }
    return data[0] == ID_TIMESTAMP && size > 9 && data[9] >= ID_USER_PACKET_ENUM;
}

// Counts the fragmented packets announced in one received datagram whose total length is above
// `limit`. ENet refuses them itself (maximumPacketSize) without telling anyone; this look at
// the raw datagram lets the peer count them. Counted once per arrival of the first fragment.
uint64_t countOversizedFragments(const uint8_t* data, size_t size, size_t limit) {
    if (size < 2) {
        return 0;
    }
    const uint16_t flags = uint16_t((data[0] << 8) | data[1]);
    if ((flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0) {
        return 0;
    }
    size_t offset = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? 4 : 2;
    auto u16At = [&](size_t at) { return uint16_t((data[at] << 8) | data[at + 1]); };
    auto u32At = [&](size_t at) {
        return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) |
               uint32_t(data[at + 3]);
    };
    uint64_t count = 0;
    while (offset + sizeof(ENetProtocolCommandHeader) <= size) {
        const uint8_t command = data[offset] & ENET_PROTOCOL_COMMAND_MASK;
        const size_t commandSize = enet_protocol_command_size(command);
        if (commandSize == 0 || offset + commandSize > size) {
            break;
        }
        size_t payload = 0;
        switch (command) {
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
            payload = u16At(offset + offsetof(ENetProtocolSendReliable, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
            payload = u16At(offset + offsetof(ENetProtocolSendUnreliable, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
            payload = u16At(offset + offsetof(ENetProtocolSendUnsequenced, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            payload = u16At(offset + offsetof(ENetProtocolSendFragment, dataLength));
            if (u32At(offset + offsetof(ENetProtocolSendFragment, fragmentNumber)) == 0 &&
                u32At(offset + offsetof(ENetProtocolSendFragment, totalLength)) > limit) {
                ++count;
            }
            break;
        default:
            break;
        }
        offset += commandSize + payload;
    }
    return count;
}

// The peer whose network thread is running on this thread (for ENet's intercept callback).
thread_local RakPeer* servicingPeer = nullptr;

} // namespace

struct RakPeer::Remote {
    enum class Stage : uint8_t {
        Connecting,      // outgoing: waiting for the transport connection
        AwaitingReply,   // outgoing: request sent, waiting for the reply
        AwaitingRequest, // incoming: waiting for the request
        Connected,
        Closing,
    };

    ENetPeer* peer = nullptr;
    Stage stage = Stage::Connecting;
    bool outgoing = false;
    uint64_t guid = UnassignedPeerGuid;
    PeerAddress address;
    Clock::time_point deadline;
    std::vector<uint8_t> password;
    uint32_t timeoutMs = 0;
    // Packets of the listening side that overtook its accepting reply (they travel on other
    // transport channels); delivered right after the acceptance notice.
    std::vector<ENetPacket*> early;
    size_t earlyBytes = 0;

    ~Remote() {
        for (ENetPacket* packet : early) {
            enet_packet_destroy(packet);
        }
    }
};

RakPeer::RakPeer() : myGuid(randomGuid()) {}

RakPeer::~RakPeer() {
    shutdown(0);
}

StartupResult RakPeer::startup(uint32_t maxConnections_, std::span<const SocketDescriptor> descriptors,
                               int /*threadPriority*/) {
    if (active.load()) {
        return StartupResult::AlreadyStarted;
    }
    if (maxConnections_ == 0 || maxConnections_ > MaxConnectionsLimit) {
        return StartupResult::InvalidMaxConnections;
    }
    if (descriptors.empty()) {
        return StartupResult::InvalidSocketDescriptors;
    }
    for (const SocketDescriptor& descriptor : descriptors) {
        if (descriptor.family != SocketFamily::IPv4) {
            return StartupResult::SocketFamilyNotSupported;
        }
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = descriptors[0].port;
    if (!descriptors[0].hostAddress.empty() &&
        enet_address_set_host_ip(&address, descriptors[0].hostAddress.c_str()) != 0) {
        return StartupResult::InvalidSocketDescriptors;
    }
    // A receive on another thread may look for the host from here on.
    std::lock_guard hostLock(hostMutex);
    host = enet_host_create(&address, maxConnections_ + HandshakeSlots, TransportChannels, 0, 0);
    if (host == nullptr) {
        return StartupResult::SocketFailedToBind;
    }
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        enet_host_destroy(host);
        host = nullptr;
        return StartupResult::SocketFailedToBind;
    }
    host->intercept = &RakPeer::interceptDatagram;
    host->maximumPacketSize = MaxPacketBytes;
    host->maximumWaitingData = 4 * size_t(MaxPacketBytes);
    maxConnections = maxConnections_;
    boundPort.store(host->address.port);
    appliedTimeoutMs = timeoutMs.load();
    stopping.store(false);
    active.store(true);
    thread = std::thread([this] { run(); });
    return StartupResult::Started;
}

bool RakPeer::isActive() const {
    return active.load();
}

uint16_t RakPeer::getBoundPort() const {
    return boundPort.load();
}

void RakPeer::setIncomingPassword(std::span<const uint8_t> password) {
    std::lock_guard lock(mutex);
    const size_t count = std::min(password.size(), PeerHandshake::MaxPasswordBytes);
    incomingPassword.assign(password.begin(), password.begin() + std::ptrdiff_t(count));
}

void RakPeer::setTimeoutTime(uint32_t ms) {
    timeoutMs.store(std::max<uint32_t>(ms, 1));
}

void RakPeer::setOccasionalPing(bool on) {
    occasionalPing.store(on);
}

void RakPeer::setUnreliableTimeout(uint32_t ms) {
    unreliableTimeoutMs.store(ms);
}

void RakPeer::setMaximumIncomingConnections(uint32_t count) {
    maxIncoming.store(count);
}

ConnectionAttemptResult RakPeer::connect(const std::string& hostName, uint16_t port,
                                         std::span<const uint8_t> password, uint32_t attempts,
                                         uint32_t intervalMs, uint32_t connectionTimeoutMs) {
    if (!active.load()) {
        return ConnectionAttemptResult::NotStarted;
    }
    if (hostName.empty() || port == 0 || attempts == 0 || password.size() > PeerHandshake::MaxPasswordBytes) {
        return ConnectionAttemptResult::InvalidParameter;
    }
    ENetAddress address{};
    if (enet_address_set_host(&address, hostName.c_str()) != 0) {
        return ConnectionAttemptResult::CannotResolveDomainName;
    }
    address.port = port;
    const PeerAddress target = addressOf(address);
    Command command;
    command.kind = Command::Kind::Connect;
    command.connect.host = target.host;
    command.connect.port = port;
    command.connect.password.assign(password.begin(), password.end());
    command.connect.windowMs =
        uint32_t(std::min<uint64_t>(uint64_t(attempts) * std::max<uint32_t>(intervalMs, 1), 0xFFFFFFFFu));
    command.connect.timeoutMs = connectionTimeoutMs;
    std::lock_guard lock(mutex);
    for (const auto& [guid, systemAddress] : connected) {
        if (systemAddress == target) {
            return ConnectionAttemptResult::AlreadyConnectedToEndpoint;
        }
    }
    commands.push_back(std::move(command));
    wake();
    return ConnectionAttemptResult::Started;
}

bool RakPeer::send(const uint8_t* data, uint32_t size, PacketPriority /*priority*/,
                   PacketReliability reliability, uint8_t orderingChannel, uint64_t guid, bool broadcast) {
    if (!active.load() || data == nullptr || size == 0 || size > MaxPacketBytes ||
        orderingChannel >= NumOrderingChannels) {
        refusedSends.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    enet_uint32 flags = 0;
    switch (reliability) {
    case PacketReliability::ReliableOrdered:
        flags = ENET_PACKET_FLAG_RELIABLE;
        break;
    case PacketReliability::UnreliableSequenced:
        // ENet drops an unreliable packet older than the newest one received on its channel.
        flags = ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
        break;
    case PacketReliability::Unreliable:
        flags = ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
        break;
    }
    // A small packet is copied into the queue's byte buffer under the lock and made into a
    // transport packet by the network thread, which also frees it once it is acknowledged: no
    // allocation here, and none that crosses threads. A large one is copied before the lock
    // is taken, so that it does not hold up the network thread.
    ENetPacket* packet = nullptr;
    if (size > SmallSendBytes) {
        packet = enet_packet_create(data, size, flags);
        if (packet == nullptr) {
            refusedSends.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    }
    SendCommand command;
    command.packet = packet;
    command.size = size;
    command.flags = flags;
    command.guid = guid;
    command.channel = orderingChannel;
    command.broadcast = broadcast;
    command.reliable = reliability == PacketReliability::ReliableOrdered;
    // Only an unreliable packet can expire in the queue.
    if (!command.reliable) {
        command.queued = Clock::now();
    }
    std::unique_lock lock(mutex);
    const bool known = connected.count(guid) != 0;
    if ((!broadcast && !known) || (broadcast && connected.size() == (known ? 1u : 0u)) ||
        queuedSendBytes + size > MaxQueuedBytes) {
        lock.unlock();
        if (packet != nullptr) {
            enet_packet_destroy(packet);
        }
        refusedSends.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (packet == nullptr) {
        command.offset = sendBytes.size();
        sendBytes.insert(sendBytes.end(), data, data + size);
    }
    queuedSendBytes += size;
    const bool wasIdle = sends.empty() && commands.empty();
    sends.push_back(command);
    sendsQueued.fetch_add(1, std::memory_order_relaxed);
    if (wasIdle) {
        wake();
    }
    return true;
}

std::unique_ptr<PeerPacket> RakPeer::receive() {
    std::lock_guard deliver(deliverMutex);
    if (delivering.empty()) {
        // Polling an empty queue stays off the lock that the network thread needs.
        if (!receivedWaiting.load(std::memory_order_acquire)) {
            serviceFromReceiver();
            if (!receivedWaiting.load(std::memory_order_acquire)) {
                return nullptr;
            }
        }
        std::lock_guard lock(mutex);
        delivering.swap(received);
        receivedWaiting.store(false, std::memory_order_relaxed);
        if (delivering.empty()) {
            return nullptr;
        }
    }
    std::unique_ptr<PeerPacket> packet = std::move(delivering.front());
    delivering.pop_front();
    queuedReceivedBytes.fetch_sub(packet->length, std::memory_order_relaxed);
    return packet;
}

void RakPeer::serviceFromReceiver() {
    std::unique_lock hostLock(hostMutex, std::try_to_lock);
    if (hostLock.owns_lock() && host != nullptr && !stopping.load()) {
        serviceRound(false);
        readerRoundAt.store(Clock::now().time_since_epoch().count());
    }
}

void RakPeer::closeConnection(uint64_t guid, bool sendNotification, uint8_t /*orderingChannel*/,
                              PacketPriority /*priority*/) {
    std::lock_guard lock(mutex);
    if (!active.load() || connected.erase(guid) == 0) {
        return;
    }
    Command command;
    command.kind = Command::Kind::Close;
    command.close = CloseCommand{guid, sendNotification};
    commands.push_back(std::move(command));
    wake();
}

PeerAddress RakPeer::getSystemAddressFromGuid(uint64_t guid) const {
    std::lock_guard lock(mutex);
    auto found = connected.find(guid);
    return found == connected.end() ? PeerAddress{} : found->second;
}

PeerAddress RakPeer::getInternalId(uint64_t guid, int index) const {
    return index == 0 ? getSystemAddressFromGuid(guid) : PeerAddress{};
}

uint32_t RakPeer::numberOfConnections() const {
    std::lock_guard lock(mutex);
    return uint32_t(connected.size());
}

PeerStatistics RakPeer::getStatistics() const {
    PeerStatistics statistics;
    statistics.refusedPackets = refusedPackets.load(std::memory_order_relaxed);
    statistics.refusedSends = refusedSends.load(std::memory_order_relaxed);
    statistics.expiredUnreliable = expiredUnreliable.load(std::memory_order_relaxed);
    statistics.refusedConnections = refusedConnections.load(std::memory_order_relaxed);
    return statistics;
}

void RakPeer::shutdown(uint32_t blockMs, uint8_t /*orderingChannel*/, PacketPriority /*priority*/) {
    if (!active.load()) {
        return;
    }
    shutdownBlockMs.store(blockMs);
    stopping.store(true);
    wake();
    thread.join();
    std::lock_guard deliver(deliverMutex);
    std::lock_guard hostLock(hostMutex);
    remotes.clear();
    byGuid.clear();
    inbox.clear();
    inboxBytes = 0;
    // The host is gone, and every packet it held with it.
    sendBlocks.clear();
    std::lock_guard lock(mutex);
    close(wakeFd);
    wakeFd = -1;
    for (SendCommand& command : sends) {
        if (command.packet != nullptr) {
            enet_packet_destroy(command.packet);
        }
    }
    sends.clear();
    sendBytes.clear();
    takenSends.clear();
    takenSendBytes.clear();
    commands.clear();
    queuedSendBytes = 0;
    received.clear();
    receivedWaiting.store(false);
    delivering.clear();
    queuedReceivedBytes.store(0);
    connected.clear();
    boundPort.store(0);
    active.store(false);
}

// ---- shared queues -------------------------------------------------------------------------

void RakPeer::pushReceived(std::unique_ptr<PeerPacket> packet) {
    inboxBytes += packet->length;
    inbox.push_back(std::move(packet));
}

void RakPeer::publishReceived() {
    if (inbox.empty()) {
        return;
    }
    std::lock_guard lock(mutex);
    for (auto& packet : inbox) {
        received.push_back(std::move(packet));
    }
    queuedReceivedBytes.fetch_add(inboxBytes, std::memory_order_relaxed);
    receivedWaiting.store(true, std::memory_order_release);
    inbox.clear();
    inboxBytes = 0;
}

void RakPeer::pushNotice(uint8_t id, const Remote& remote) {
    pushReceived(std::make_unique<PeerPacket>(&id, 1, remote.guid, remote.address));
}

void RakPeer::publishConnected(uint64_t guid, PeerAddress address) {
    std::lock_guard lock(mutex);
    connected[guid] = address;
}

void RakPeer::unpublish(uint64_t guid) {
    std::lock_guard lock(mutex);
    connected.erase(guid);
}

// ---- network thread ------------------------------------------------------------------------

void RakPeer::wake() {
    pendingCommands.store(true);
    // An awake network thread looks at the flag before it sleeps.
    if (wakeFd < 0 || awake.load()) {
        return;
    }
    const uint64_t one = 1;
    // A full counter means a wake-up is pending already.
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
}

int RakPeer::interceptDatagram(_ENetHost* host, _ENetEvent* /*event*/) {
    if (servicingPeer != nullptr) {
        const uint64_t oversized =
            countOversizedFragments(host->receivedData, host->receivedDataLength, host->maximumPacketSize);
        if (oversized != 0) {
            servicingPeer->refusedPackets.fetch_add(oversized, std::memory_order_relaxed);
        }
    }
    return 0;
}

bool RakPeer::serviceRound(bool applyQueued) {
    servicingPeer = this;
    bool busy = false;
    if (applyQueued && (pendingCommands.exchange(false) || timeoutMs.load() != appliedTimeoutMs)) {
        busy = applyCommands();
    }
    ENetEvent event;
    int result = enet_host_service(host, &event, 0);
    while (result > 0) {
        busy = true;
        handleEvent(event);
        result = enet_host_check_events(host, &event);
    }
    checkDeadlines();
    publishReceived();
    servicingPeer = nullptr;
    return busy;
}

void RakPeer::run() {
    auto lastActivity = Clock::time_point{};
    while (!stopping.load()) {
        bool busy = false;
        const bool readerServices = readerRoundLeft() > Clock::duration::zero();
        if (!readerServices || pendingCommands.load()) {
            // A receive that holds the host is servicing it: the round is its, and this
            // thread does not queue up behind it. One that serviced it just now keeps it
            // (see sleepUntilWoken) unless there are commands to apply.
            std::unique_lock hostLock(hostMutex, std::try_to_lock);
            if (hostLock.owns_lock()) {
                busy = serviceRound(true);
            }
        }
        if (busy) {
            lastActivity = Clock::now();
            continue;
        }
        // Right after traffic more tends to follow: the thread stays awake a little while,
        // giving way to others between looks, so that a burst's next packets and
        // acknowledgements do not each wait for it to be woken and scheduled again.
        if (!readerServices && Clock::now() - lastActivity < std::chrono::microseconds(AwakeAfterTrafficUs)) {
            std::this_thread::yield();
            continue;
        }
        // Sleep until a datagram arrives, a command is queued, or ENet's timers are due. A
        // command queued from here on writes the wake-up descriptor.
        awake.store(false);
        if (!pendingCommands.load()) {
            sleepUntilWoken();
        }
        awake.store(true);
    }
    std::lock_guard hostLock(hostMutex);
    servicingPeer = this;
    closeAll(shutdownBlockMs.load());
    servicingPeer = nullptr;
    enet_host_destroy(host);
    host = nullptr;
}

RakPeer::Clock::duration RakPeer::readerRoundLeft() const {
    const auto sinceReader = Clock::now() - Clock::time_point(Clock::duration(readerRoundAt.load()));
    const auto window = std::chrono::microseconds(ReaderWindowUs);
    if (sinceReader < Clock::duration::zero() || sinceReader >= window) {
        return Clock::duration::zero();
    }
    return window - sinceReader;
}

void RakPeer::sleepUntilWoken() {
    pollfd waits[2] = {{wakeFd, POLLIN, 0}, {host->socket, POLLIN, 0}};
    int ready = 0;
    // A reader that serviced the host just now is reading in a loop and takes the datagrams
    // itself. Each one would wake this thread only to find the host taken, and that wake-up
    // is paid by whoever sends the datagram. For the rest of the reader's window this thread
    // waits for commands alone: should the reader stop, the datagrams wait for that at most.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(readerRoundLeft());
    if (left > Clock::duration::zero()) {
        const timespec wait{0, long(left.count())};
        ready = ppoll(waits, 1, &wait, nullptr);
    } else {
        ready = poll(waits, 2, 1);
    }
    if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read_ = read(wakeFd, &count, sizeof count);
    }
}

void RakPeer::waitForSendBurst() const {
    // The first send of a burst wakes this thread, which would otherwise hand that send (or
    // the few queued by the time it runs) to ENet alone, in a round and a part-filled datagram
    // of their own, while the rest of the burst waits for the next round. Sends of a burst
    // come well under a microsecond apart, so the queue is taken once it has stopped growing.
    // It is taken once: taking it while the sends go on would meet the sending thread at the
    // queue's lock, and each time it then waits, it sleeps.
    uint32_t seen = sendsQueued.load(std::memory_order_relaxed);
    const auto latest = Clock::now() + std::chrono::microseconds(SendBurstMaxUs);
    while (seen != sendsSeen) {
        const auto quiet = Clock::now() + std::chrono::nanoseconds(SendBurstGapNs);
        while (Clock::now() < quiet) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        const uint32_t queued = sendsQueued.load(std::memory_order_relaxed);
        if (queued == seen || Clock::now() >= latest) {
            break;
        }
        seen = queued;
    }
}

bool RakPeer::applyCommands() {
    waitForSendBurst();
    std::deque<Command> taken;
    {
        std::lock_guard lock(mutex);
        if (!commands.empty()) {
            taken.swap(commands);
        }
        takenSends.swap(sends);
        takenSendBytes.swap(sendBytes);
        queuedSendBytes = 0;
        sendsSeen = sendsQueued.load(std::memory_order_relaxed);
    }
    const bool any = !taken.empty() || !takenSends.empty();
    const uint32_t timeout = timeoutMs.load();
    if (timeout != appliedTimeoutMs) {
        appliedTimeoutMs = timeout;
        for (auto& [peer, remote] : remotes) {
            if (remote->stage == Remote::Stage::Connected) {
                applyTimeout(*remote);
            }
        }
    }
    for (size_t index = 0; index < takenSends.size(); ++index) {
        applySend(takenSends[index]);
        if ((index + 1) % FlushSendCount == 0 && index + 1 < takenSends.size()) {
            enet_host_flush(host);
        }
    }
    takenSends.clear();
    takenSendBytes.clear();
    // A burst's buffer is not kept for good.
    if (takenSendBytes.capacity() > RetainedSendBytes) {
        std::vector<uint8_t>().swap(takenSendBytes);
    }
    for (Command& command : taken) {
        switch (command.kind) {
        case Command::Kind::Connect:
            applyConnect(command.connect);
            break;
        case Command::Kind::Close:
            applyClose(command.close);
            break;
        }
    }
    return any;
}

void RakPeer::applySend(SendCommand& command) {
    ENetPacket* packet = command.packet;
    const uint32_t expiry = unreliableTimeoutMs.load();
    if (!command.reliable && expiry != 0 &&
        Clock::now() - command.queued > std::chrono::milliseconds(expiry)) {
        expiredUnreliable.fetch_add(1, std::memory_order_relaxed);
        if (packet != nullptr) {
            enet_packet_destroy(packet);
        }
        return;
    }
    if (packet == nullptr) {
        // The bytes go in a block of the pool, which the transport gives back when it frees
        // the packet (once acknowledged, or sent when unreliable).
        uint8_t* block = sendBlocks.take(command.size);
        std::memcpy(block, takenSendBytes.data() + command.offset, command.size);
        packet = enet_packet_create(block, command.size, command.flags | ENET_PACKET_FLAG_NO_ALLOCATE);
        if (packet == nullptr) {
            sendBlocks.give(block, command.size);
            refusedSends.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        packet->userData = this;
        packet->freeCallback = &RakPeer::releaseSendBlock;
    }
    if (command.broadcast) {
        for (auto& [guid, remote] : byGuid) {
            if (guid != command.guid) {
                enet_peer_send(remote->peer, command.channel, packet);
            }
        }
    } else if (auto found = byGuid.find(command.guid); found != byGuid.end()) {
        enet_peer_send(found->second->peer, command.channel, packet);
    }
    // ENet holds a reference for every queued copy; a packet nobody took is ours to free.
    if (packet->referenceCount == 0) {
        enet_packet_destroy(packet);
    }
}

void RakPeer::releaseSendBlock(ENetPacket* packet) {
    static_cast<RakPeer*>(packet->userData)->sendBlocks.give(packet->data, uint32_t(packet->dataLength));
}

void RakPeer::applyConnect(ConnectCommand& command) {
    ENetAddress address{};
    address.host = ENET_HOST_TO_NET_32(command.host);
    address.port = command.port;
    auto remote = std::make_unique<Remote>();
    remote->outgoing = true;
    remote->address = PeerAddress{command.host, command.port};
    if (remotes.size() >= maxConnections) {
        pushNotice(ID_CONNECTION_ATTEMPT_FAILED, *remote);
        return;
    }
    ENetPeer* peer = enet_host_connect(host, &address, TransportChannels, PeerHandshake::Magic);
    if (peer == nullptr) {
        pushNotice(ID_CONNECTION_ATTEMPT_FAILED, *remote);
        return;
    }
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, command.windowMs, command.windowMs);
    remote->peer = peer;
    remote->stage = Remote::Stage::Connecting;
    remote->deadline = Clock::now() + std::chrono::milliseconds(command.windowMs);
    remote->password = std::move(command.password);
    remote->timeoutMs = command.timeoutMs;
    remotes[peer] = std::move(remote);
}

void RakPeer::applyClose(const CloseCommand& command) {
    auto found = byGuid.find(command.guid);
    if (found != byGuid.end()) {
        beginClose(*found->second, command.notify);
    }
}

void RakPeer::handleEvent(ENetEvent& event) {
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        handleConnect(event.peer, event.data);
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        handleReceive(event.peer, event.channelID, event.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        handleDisconnect(event.peer, event.data);
        break;
    case ENET_EVENT_TYPE_NONE:
        break;
    }
}

void RakPeer::handleConnect(ENetPeer* peer, uint32_t data) {
    if (auto found = remotes.find(peer); found != remotes.end()) {
        Remote& remote = *found->second;
        if (remote.outgoing && remote.stage == Remote::Stage::Connecting) {
            sendControl(peer, PeerHandshake::writeRequest(myGuid, remote.password));
            remote.stage = Remote::Stage::AwaitingReply;
        }
        return;
    }
    auto remote = std::make_unique<Remote>();
    remote->peer = peer;
    remote->address = addressOf(peer->address);
    remote->deadline = Clock::now() + std::chrono::milliseconds(HandshakeTimeoutMs);
    remote->stage = Remote::Stage::AwaitingRequest;
    Remote& added = *remote;
    remotes[peer] = std::move(remote);
    if (peer->channelCount < TransportChannels || data != PeerHandshake::Magic) {
        // Not one of ours: it could not even carry the handshake.
        refusedConnections.fetch_add(1, std::memory_order_relaxed);
        enet_peer_disconnect(peer,
                             PeerHandshake::disconnectCode(PeerHandshake::Refusal::IncompatibleVersion));
        added.stage = Remote::Stage::Closing;
        added.deadline = Clock::now() + std::chrono::milliseconds(CloseTimeoutMs);
        return;
    }
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, HandshakeTimeoutMs, HandshakeTimeoutMs);
}

void RakPeer::handleReceive(ENetPeer* peer, uint8_t channel, ENetPacket* packet) {
    auto found = remotes.find(peer);
    if (found == remotes.end()) {
        refusedPackets.fetch_add(1, std::memory_order_relaxed);
        enet_packet_destroy(packet);
        return;
    }
    Remote& remote = *found->second;
    const std::span<const uint8_t> bytes(packet->data, packet->dataLength);
    switch (remote.stage) {
    case Remote::Stage::AwaitingRequest:
        if (channel == HandshakeChannel) {
            handleHandshakeRequest(remote, bytes);
        } else {
            refusedPackets.fetch_add(1, std::memory_order_relaxed);
            refusedConnections.fetch_add(1, std::memory_order_relaxed);
            refuse(remote, uint8_t(PeerHandshake::Refusal::Malformed));
        }
        enet_packet_destroy(packet);
        return;
    case Remote::Stage::AwaitingReply:
        if (channel == HandshakeChannel) {
            handleHandshakeReply(remote, bytes);
            enet_packet_destroy(packet);
        } else if (isApplicationPacket(packet->data, packet->dataLength) && remote.early.size() < 64 &&
                   remote.earlyBytes + packet->dataLength <= MaxQueuedBytes / 4) {
            remote.earlyBytes += packet->dataLength;
            remote.early.push_back(packet);
        } else {
            refusedPackets.fetch_add(1, std::memory_order_relaxed);
            enet_packet_destroy(packet);
        }
        return;
    case Remote::Stage::Connected:
        break;
    default:
        refusedPackets.fetch_add(1, std::memory_order_relaxed);
        enet_packet_destroy(packet);
        return;
    }
    if (channel >= NumOrderingChannels || packet->dataLength > MaxPacketBytes ||
        !isApplicationPacket(packet->data, packet->dataLength)) {
        refusedPackets.fetch_add(1, std::memory_order_relaxed);
        enet_packet_destroy(packet);
        return;
    }
    if (queuedReceivedBytes.load(std::memory_order_relaxed) + inboxBytes + packet->dataLength >
        MaxQueuedBytes) {
        // The application does not keep up with this system; a reliable stream cannot skip
        // a packet, so the connection ends.
        refusedPackets.fetch_add(1, std::memory_order_relaxed);
        enet_packet_destroy(packet);
        pushNotice(ID_CONNECTION_LOST, remote);
        beginClose(remote, true);
        return;
    }
    pushReceived(packetOf(packet, remote));
}

std::unique_ptr<PeerPacket> RakPeer::packetOf(ENetPacket* packet, const Remote& remote) {
    // A small message is copied and the transport's buffers freed here: the thread that
    // services the host allocates the next ones, and gets these back.
    if (packet->dataLength <= PeerPacket::InlineBytes) {
        auto copied = std::make_unique<PeerPacket>(packet->data, uint32_t(packet->dataLength), remote.guid,
                                                   remote.address);
        enet_packet_destroy(packet);
        return copied;
    }
    return std::make_unique<PeerPacket>(packet, remote.guid, remote.address);
}

void RakPeer::handleHandshakeRequest(Remote& remote, std::span<const uint8_t> bytes) {
    std::vector<uint8_t> password;
    {
        std::lock_guard lock(mutex);
        password = incomingPassword;
    }
    PeerHandshake::Request request;
    PeerHandshake::Refusal refusal = PeerHandshake::readRequest(bytes, password, request);
    if (refusal == PeerHandshake::Refusal::None) {
        if (request.guid == myGuid || byGuid.count(request.guid) != 0) {
            refusal = PeerHandshake::Refusal::IdInUse;
        } else if (connectedIncoming() >= std::min(maxIncoming.load(), maxConnections)) {
            refusal = PeerHandshake::Refusal::NoFreeSlots;
        }
    }
    if (refusal != PeerHandshake::Refusal::None) {
        refusedConnections.fetch_add(1, std::memory_order_relaxed);
        refuse(remote, uint8_t(refusal));
        return;
    }
    sendControl(remote.peer, PeerHandshake::writeAccepted(myGuid));
    markConnected(remote, request.guid);
    pushNotice(ID_NEW_INCOMING_CONNECTION, remote);
}

void RakPeer::handleHandshakeReply(Remote& remote, std::span<const uint8_t> bytes) {
    PeerHandshake::ReplyMessage reply;
    if (!PeerHandshake::readReply(bytes, reply)) {
        refusedPackets.fetch_add(1, std::memory_order_relaxed);
        pushNotice(ID_CONNECTION_ATTEMPT_FAILED, remote);
        beginClose(remote, true);
        return;
    }
    if (reply.kind == PeerHandshake::Reply::Refused) {
        pushNotice(PeerHandshake::noticeFor(reply.refusal), remote);
        beginClose(remote, true);
        return;
    }
    if (reply.guid == myGuid || byGuid.count(reply.guid) != 0) {
        pushNotice(ID_CONNECTION_ATTEMPT_FAILED, remote);
        beginClose(remote, true);
        return;
    }
    markConnected(remote, reply.guid);
    pushNotice(ID_CONNECTION_REQUEST_ACCEPTED, remote);
    std::vector<ENetPacket*> early;
    early.swap(remote.early);
    remote.earlyBytes = 0;
    for (ENetPacket* packet : early) {
        pushReceived(packetOf(packet, remote));
    }
}

void RakPeer::handleDisconnect(ENetPeer* peer, uint32_t data) {
    auto found = remotes.find(peer);
    if (found == remotes.end()) {
        return;
    }
    Remote& remote = *found->second;
    switch (remote.stage) {
    case Remote::Stage::Connected:
        // ENet reports a time-out with data 0; an orderly close carries a code.
        pushNotice(data == 0 ? ID_CONNECTION_LOST : ID_DISCONNECTION_NOTIFICATION, remote);
        break;
    case Remote::Stage::Connecting:
    case Remote::Stage::AwaitingReply:
        pushNotice(ID_CONNECTION_ATTEMPT_FAILED, remote);
        break;
    default:
        break;
    }
    forget(peer);
}

void RakPeer::checkDeadlines() {
    const auto now = Clock::now();
    std::vector<ENetPeer*> expired;
    for (auto& [peer, remote] : remotes) {
        if (remote->stage != Remote::Stage::Connected && now >= remote->deadline) {
            expired.push_back(peer);
        }
    }
    for (ENetPeer* peer : expired) {
        Remote& remote = *remotes[peer];
        switch (remote.stage) {
        case Remote::Stage::Connecting:
        case Remote::Stage::AwaitingReply:
            pushNotice(ID_CONNECTION_ATTEMPT_FAILED, remote);
            enet_peer_disconnect_now(peer, PeerHandshake::OrderlyDisconnect);
            break;
        case Remote::Stage::AwaitingRequest:
            refusedConnections.fetch_add(1, std::memory_order_relaxed);
            enet_peer_disconnect_now(peer, PeerHandshake::disconnectCode(PeerHandshake::Refusal::Malformed));
            break;
        default:
            enet_peer_reset(peer);
            break;
        }
        forget(peer);
    }
}

void RakPeer::refuse(Remote& remote, uint8_t reason) {
    const auto refusal = PeerHandshake::Refusal(reason);
    sendControl(remote.peer, PeerHandshake::writeRefused(refusal));
    enet_peer_disconnect_later(remote.peer, PeerHandshake::disconnectCode(refusal));
    remote.stage = Remote::Stage::Closing;
    remote.deadline = Clock::now() + std::chrono::milliseconds(CloseTimeoutMs);
}

void RakPeer::markConnected(Remote& remote, uint64_t guid) {
    remote.guid = guid;
    remote.stage = Remote::Stage::Connected;
    byGuid[guid] = &remote;
    applyTimeout(remote);
    publishConnected(guid, remote.address);
}

void RakPeer::beginClose(Remote& remote, bool notify) {
    if (remote.stage == Remote::Stage::Connected) {
        byGuid.erase(remote.guid);
        unpublish(remote.guid);
    }
    if (notify) {
        enet_peer_disconnect_later(remote.peer, PeerHandshake::OrderlyDisconnect);
        remote.stage = Remote::Stage::Closing;
        remote.deadline = Clock::now() + std::chrono::milliseconds(CloseTimeoutMs);
    } else {
        ENetPeer* peer = remote.peer;
        enet_peer_reset(peer);
        forget(peer);
    }
}

void RakPeer::forget(ENetPeer* peer) {
    auto found = remotes.find(peer);
    if (found == remotes.end()) {
        return;
    }
    Remote& remote = *found->second;
    if (remote.stage == Remote::Stage::Connected) {
        byGuid.erase(remote.guid);
        unpublish(remote.guid);
    }
    remotes.erase(found);
}

void RakPeer::sendControl(ENetPeer* peer, const std::vector<uint8_t>& bytes) {
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(peer, HandshakeChannel, packet) != 0) {
        enet_packet_destroy(packet);
    }
}

void RakPeer::applyTimeout(Remote& remote) {
    const uint32_t ms = remote.timeoutMs != 0 ? remote.timeoutMs : appliedTimeoutMs;
    enet_peer_timeout(remote.peer, ENET_PEER_TIMEOUT_LIMIT, ms, ms);
}

uint32_t RakPeer::connectedIncoming() const {
    uint32_t count = 0;
    for (const auto& [guid, remote] : byGuid) {
        count += remote->outgoing ? 0 : 1;
    }
    return count;
}

void RakPeer::closeAll(uint32_t blockMs) {
    applyCommands();
    // Connections and connections already closing (an orderly close just asked for) are given
    // the block time to finish; attempts and handshakes in progress are dropped.
    for (auto& [peer, remote] : remotes) {
        const bool open =
            remote->stage == Remote::Stage::Connected || remote->stage == Remote::Stage::Closing;
        if (open && blockMs == 0) {
            enet_peer_disconnect_now(peer, PeerHandshake::OrderlyDisconnect);
        } else if (open) {
            if (remote->stage == Remote::Stage::Connected) {
                enet_peer_disconnect_later(peer, PeerHandshake::OrderlyDisconnect);
                remote->stage = Remote::Stage::Closing;
            }
        } else {
            enet_peer_reset(peer);
        }
    }
    std::erase_if(remotes, [&](const auto& entry) {
        return entry.second->stage != Remote::Stage::Closing || blockMs == 0;
    });
    byGuid.clear();
    const auto end = Clock::now() + std::chrono::milliseconds(blockMs);
    while (!remotes.empty() && Clock::now() < end) {
        ENetEvent event;
        int result = enet_host_service(host, &event, 1);
        while (result > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                remotes.erase(event.peer);
            }
            result = enet_host_check_events(host, &event);
        }
    }
    for (auto& [peer, remote] : remotes) {
        enet_peer_disconnect_now(peer, PeerHandshake::OrderlyDisconnect);
    }
    remotes.clear();
}
