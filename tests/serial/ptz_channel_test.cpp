/*
 * Exercises the command channel between senders and the PTZ controller: a shared memory block with
 * a lock, a ring of 32 command slots, a state for each slot and a semaphore for its answer. A
 * sender posts a record, a taker gets it and acknowledges it by command code, and the waiting
 * sender copies the answer out and frees the slot. Tests look into the block directly to check
 * indexes and states, or to stand in for a taker. When the dome sits on a slave chip, the same
 * calls travel there as messages.
 */
#include "tests/serial/ptz_test.h"

#include <sys/shm.h>

namespace {

// Byte offsets in the block, whose lock is at 0. They follow from each other: 32 slots of 648
// bytes from 32 on end at 20768, where 32 state words begin; those end at 20896, where the 16-byte
// answer semaphores begin.
constexpr size_t kReadIndex = 16, kWriteIndex = 20, kCount = 24, kSlots = 32, kStates = 20768, kAnswerSems = 20896;

PtzCmdRecord question(uint32_t command, int timeout = 1000)
{
    return {.command = command, .answerWanted = 1, .timeoutMs = timeout};
}

/// Has the controller answer commands 100 to 107 with their first parameter word plus their code.
void answerWithSums(const Board& board)
{
    // The sum ties an answer to both the command and its parameter: code 102 with parameter 5
    // gives 107. The parameters start at byte 16 of the record and the answer at byte 272.
    for (uint32_t code = 100; code < 108; ++code) {
        board.part<PtzController>().on(code, [code](ViscaCommHandle*, Record& record) {
            record.u32(272, u32At(record, 16) + code);
            return true;
        });
    }
}

void askFromFourThreads(ViscaCommHandle* handle, uint32_t firstCode)
{
    // The threads join when this vector is destroyed, so the function returns only after all 48
    // commands have ended.
    std::vector<std::jthread> threads;
    for (uint32_t code = firstCode; code < firstCode + 4; ++code) {
        threads.emplace_back([=] {
            for (uint8_t round = 0; round < 12; ++round) {
                PtzCmdRecord record = question(code);
                // Even rounds use 0x100, whose low byte is zero: the whole word must be tested for
                // non-zero, or these rounds would not wait for their answer.
                record.answerWanted = round % 2 ? 1 : 0x100;
                record.params[0] = round;
                EXPECT_EQ(KEL_commViscaSend(handle, &record), 0);
                EXPECT_EQ(u32At(bytesOf(record), 272), round + code);
            }
        });
    }
}

} // namespace

TEST(PtzChannel, PostsIntoTheSharedBlockAndRefusesThe33rdCommand)
{
    const Board board = Board::ipCamera();
    ViscaCommHandle* handle = bootAndCreate(board);
    shmid_ds segment{};
    // Size 0 without a create flag only looks up a segment that already exists, so this also
    // proves that the library used this key.
    ASSERT_EQ(shmctl(shmget(0xA2989, 0, 0), IPC_STAT, &segment), 0);
    EXPECT_EQ(segment.shm_segsz, 21976U);

    // Commands 0 to 31 fill the slots, and number 32 is the first to find no room.
    for (uint32_t command = 0; command < 33; ++command) {
        PtzCmdRecord record{.command = command, .timeoutMs = 7, .params{0xab}};
        EXPECT_EQ(KEL_commViscaSend(handle, &record), command < 32 ? 0 : -1);
    }

    EXPECT_EQ(board.logged("cmdQue is full,lost a cmd[32]"), 1);
    // After 32 posts the write index has wrapped to 0 and equals the read index, just as in an
    // empty ring; only the count tells the two apart.
    EXPECT_EQ(blockBytes(handle, kReadIndex, 12), words({0, 0, 32}));
    EXPECT_EQ(blockBytes(handle, kSlots + 31 * 648, 648), Record{648}.u32(0, 31).u32(8, 7).u8(16, 0xab));
    EXPECT_EQ(inBlock(handle, kStates + 31 * 4), 1U);
    PtzCmdRecord taken{};
    for (uint32_t command = 0; command < 32; ++command) {
        ASSERT_EQ(KEL_commViscaGet(handle, &taken), 0);
        EXPECT_EQ(taken.command, command);
    }
    EXPECT_EQ(KEL_commViscaGet(handle, &taken), -1);
    EXPECT_EQ(blockBytes(handle, kReadIndex, 12), words({0, 0, 0}));
    // These commands wanted no answer, so taking one frees its slot at once.
    EXPECT_EQ(blockBytes(handle, kStates, 128), Bytes(128));
}

TEST(PtzChannel, ThreadsOfTwoProcessesEachGetTheirOwnAnswer)
{
    const Board board = Board::ipCamera();
    // ftok works only on an existing file. With this one in place the block gets the key derived
    // from it, which the lookup at the end confirms.
    board.writeFile("/var/tmp/kelVisca", "");
    answerWithSums(board);
    const Process other = board.start([] { askFromFourThreads(openChannel(), 104); }, kVideoDaemon);
    board.boot();

    askFromFourThreads(openChannel(), 100);

    EXPECT_EQ(other.join(), Ending::Finished);
    // Two processes with four threads each and 12 rounds make 96 commands; none is lost or taken
    // twice.
    EXPECT_EQ(board.part<PtzController>().commands().size(), 96U);
    EXPECT_GE(shmget(ftok("/var/tmp/kelVisca", 0xD8), 0, 0), 0);
}

TEST(PtzChannel, TakenCommandsWithOneCodeShareAnAnswer)
{
    const Board board = Board::ipCamera();
    ViscaCommHandle* handle = bootAndCreate(board);
    std::vector<std::jthread> senders;
    for (int count = 0; count < 32; ++count) {
        senders.emplace_back([handle] {
            PtzCmdRecord record = question(9);
            // The acknowledged result 3 is not zero, so the call gives -1, yet the answer is still
            // copied into the caller's record.
            EXPECT_EQ(KEL_commViscaSendLocal(handle, &record), -1);
            EXPECT_EQ(slice(bytesOf(record), 272, 260), Record{260}.u8(0, 0x5a).u32(256, 3));
        });
    }
    // Every sender must have posted before the first command is taken, so that all 32 slots are in
    // use together.
    ASSERT_TRUE(waitUntil([&] { return inRing(handle, kCount) == 32; }));
    PtzCmdRecord record{};
    for (int count = 0; count < 32; ++count)
        ASSERT_EQ(KEL_commViscaGet(handle, &record), 0);

    // Every slot waits, so nothing more is posted; and nobody waits for this answer.
    const Bytes before = blockBytes(handle, 16, 20896 - 16);
    PtzCmdRecord stray{.command = 8, .answer{.data{1}}};
    // The ring is empty by now, but its slots still belong to waiting senders. The post fails for
    // that reason, and without the message for a full ring.
    EXPECT_EQ(KEL_commViscaSendLocal(handle, &stray), -1);
    EXPECT_EQ(KEL_commViscaAck(handle, &stray), 0);
    EXPECT_EQ(blockBytes(handle, 16, 20896 - 16), before);
    EXPECT_EQ(board.logged("cmdQue is full"), 0);

    // The record still holds the last command taken, with code 9, so this one acknowledgement
    // matches all 32 waiting slots.
    record.answer = {.data{0x5a}, .result = 3};
    EXPECT_EQ(KEL_commViscaAck(handle, &record), 0);
    // Destroying the threads joins them; only then has every sender freed its slot.
    senders.clear();
    EXPECT_EQ(blockBytes(handle, kStates, 128), Bytes(128));
}

TEST(PtzChannel, AnUnansweredCommandIsWithdrawn)
{
    const Board board = Board::ipCamera();
    ViscaCommHandle* handle = bootAndCreate(board);
    PtzCmdRecord record = question(5, 1999);
    const Stopwatch watch;
    // Nobody took the command, so its state is still 1; the local call gives -2 and the count
    // drops back to 0.
    EXPECT_EQ(KEL_commViscaSendLocal(handle, &record), -2);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(1999));
    EXPECT_EQ(board.logged("wait ack err,cmd:5 ,pCurStatus=1"), 1);
    EXPECT_EQ(inBlock(handle, kCount), 0U);

    const std::jthread silentTaker{[&] {
        sleepMs(10);
        PtzCmdRecord taken{};
        // The withdrawn command left slot 0 free but the read index still on it, while the new one
        // went into slot 1. The first get therefore finds state 0 with a count of 1, moves past it
        // and fails; the second takes the command.
        EXPECT_EQ(KEL_commViscaGet(handle, &taken), -1);
        EXPECT_EQ(KEL_commViscaGet(handle, &taken), 0);
    }};
    // This time the command is taken but never acknowledged: the state is 2 when the time runs
    // out.
    EXPECT_EQ(KEL_commViscaSend(handle, &record), -1);
    EXPECT_EQ(board.logged("*pCurStatus=0,cmdType=5,rd=0,wd=2,count=1"), 1);
    EXPECT_EQ(board.logged("wait ack err,cmd:5 ,pCurStatus=2"), 1);
    EXPECT_EQ(blockBytes(handle, kStates, 128), Bytes(128));

    // The test keeps the block's lock, so the send cannot even post and gives up after ten
    // seconds, whatever the record's own timeout is.
    sem_wait(&inBlock<sem_t>(handle, 0));
    const Stopwatch locked;
    EXPECT_EQ(KEL_commViscaSend(handle, &record), -1);
    EXPECT_THAT(locked.elapsedMs(), AboutMs(10'000));
}

TEST(PtzChannel, ALateAnswerIsDeliveredWithItsResultAndWakesNobodyElse)
{
    ViscaCommHandle* handle = bootAndCreate(Board::ipCamera());
    // The slot number also serves as the answer's result, so slot 0 tests success and slot 1
    // failure.
    for (const uint32_t slot : {0, 1}) {
        sem_t* answered = &inBlock<sem_t>(handle, kAnswerSems + 16 * slot);
        const std::jthread taker{[&] {
            sleepMs(10);
            sem_wait(&inBlock<sem_t>(handle, 0));
            // Holding the lock for 200 ms outlasts the sender's timeout of 100 ms. The sender
            // times out, has to wait for the lock, and then finds state 3, an answer that came
            // after all.
            sleepMs(200);
            inBlock(handle, kSlots + 648 * slot + 272) = 0x77;
            inBlock(handle, kSlots + 648 * slot + 528) = slot;
            inBlock(handle, kStates + 4 * slot) = 3;
            sem_post(answered);
            sem_post(&inBlock<sem_t>(handle, 0));
        }};
        PtzCmdRecord record = question(5, 100);
        EXPECT_EQ(KEL_commViscaSendLocal(handle, &record), slot == 0 ? 0 : -1);
        EXPECT_EQ(record.answer.data[0], 0x77);
        // The post for the late answer must have been used up, or the next command in this slot
        // would wake before it had an answer.
        EXPECT_EQ(sem_trywait(answered), -1);
    }
}

TEST(PtzChannel, WildIndexesStayInTheRing)
{
    ViscaCommHandle* handle = bootAndCreate(Board::ipCamera());
    // The value is 3 modulo 32, so the command goes through slot 3, and both indexes stand at 4
    // afterwards. Used without the wrap it would point far outside the block.
    inBlock(handle, kReadIndex) = inBlock(handle, kWriteIndex) = 0x7fffffe3;
    PtzCmdRecord record{.command = 6};
    ASSERT_EQ(KEL_commViscaSend(handle, &record), 0);
    record = {};
    ASSERT_EQ(KEL_commViscaGet(handle, &record), 0);
    EXPECT_EQ(record.command, 6U);
    EXPECT_EQ(blockBytes(handle, kReadIndex, 12), words({4, 4, 0}));
}

TEST(PtzChannel, CountsReferencesAndClearsTheBlockOnlyAtAChannelsFirstOpen)
{
    const Board board = Board::ipCamera();
    board.boot();
    // The count claims an open channel, but this process has opened none, so the call must succeed
    // without touching the handle.
    ViscaCommHandle never{.refCount = 1};
    EXPECT_EQ(KEL_commViscaDeInit(&never), 0);
    EXPECT_EQ(never.refCount, 1U) << "a process that has opened no channel has none to close";
    ViscaCommHandle* handle = openChannel(0, 1);
    KEL_updateAlarmIO(handle, 7, 0);
    EXPECT_EQ(openChannel(0, 1), handle);
    EXPECT_EQ(handle->refCount, 4U);
    EXPECT_EQ(inBlock(handle, 21492), 7U);

    // Four calls bring the count to zero and clear the handle; the fifth finds nothing to close
    // and still gives 0.
    for (int count = 0; count < 5; ++count)
        EXPECT_EQ(KEL_commViscaDeInit(handle), 0);
    EXPECT_EQ(bytesOf(*handle), Bytes(16));
    // The block outlives the handle: the alarm word set before closing is still there.
    EXPECT_EQ(inBlock(openChannel(), 21492), 7U);

    ViscaCommDesc desc{.createFlag = 1, .channel = 9};
    ViscaCommHandle* second = nullptr;
    EXPECT_EQ(KEL_commViscaInit(&desc, &second), -1);
    EXPECT_EQ(KEL_commViscaInitAdapter(&desc, &second), -1);
    EXPECT_EQ(board.logged("dspSums is equal one"), 1);
    // Channel 9 is refused by the two general calls but accepted by the local one, whose limit
    // lies between 9 and 10. As the first open of this channel it clears the block, alarm word
    // included.
    ASSERT_EQ(KEL_commViscaInitLocal(&desc, &second), 0);
    EXPECT_EQ(inBlock(handle, 21492), 0U);
    desc.channel = 10;
    EXPECT_EQ(KEL_commViscaInitLocal(&desc, &second), -1);
}

TEST(PtzChannel, WithTwoPtzPortsEachChannelHasItsOwnBlock)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 3}, {1, 0, 40, 1, 3}});
    board.node(kMiscNode).answer(0xc0044d08, Record{692}.u32(20, 1).u32(80, 1).u32(84, 1).u32(144, 10));
    ViscaCommHandle* first = bootAndCreate(board);
    ViscaCommHandle* second = openChannel(1, 1);

    PtzCmdRecord record{};
    ASSERT_EQ(KEL_commViscaSend(first, &record), 0);
    // With a block shared by both channels this would take the first channel's command.
    EXPECT_EQ(KEL_commViscaGet(second, &record), -1);
    EXPECT_EQ(KEL_commViscaGet(first, &record), 0);
}

TEST(PtzChannel, ThreadsReachADomeOnASlaveChip)
{
    const Board board = domeOnSlave();
    answerWithSums(board.chip(1));
    auto& controller = board.chip(1).part<PtzController>().ignore(1).answer(2, hex("c3"), 4);
    board.boot();
    ViscaCommHandle* handle = openChannel(1);
    EXPECT_EQ(bytesOf(*handle), words({1, 0, 1, 1}));

    askFromFourThreads(handle, 100);

    PtzCmdRecord record = question(2);
    // The controller's result 4 makes the call fail, but the answer crosses back from the slave
    // and reaches the record.
    EXPECT_EQ(KEL_commViscaSend(handle, &record), -1);
    EXPECT_EQ(slice(bytesOf(record), 272, 260), Record{260}.u8(0, 0xc3).u32(256, 4));
    record = question(1);
    EXPECT_EQ(KEL_commViscaSend(handle, &record), -1);
    // Without a wanted answer the call does not wait for the controller, hence the pause before
    // looking. The two reserved fields hold 9 here and arrive as zero.
    record = {.command = 3, .timeoutMs = 50, .reserved0 = 9, .params{1}, .reserved1{9}};
    EXPECT_EQ(KEL_commViscaSend(handle, &record), 0);
    sleepMs(100);
    EXPECT_EQ(controller.commands().back(), Record{648}.u32(0, 3).u32(8, 50).u8(16, 1));

    EXPECT_EQ(KEL_commViscaDeInit(handle), 0);
    record = question(100);
    EXPECT_EQ(KEL_commViscaSend(handle, &record), -1);
    EXPECT_EQ(board.chip(1).logged("pCmdShm is null"), 1);
}

TEST(PtzChannel, RequestsToASlaveHaveTheirLayoutAndAnOverlongGpsReplyIsRefused)
{
    // The slave's handler is a plain function pointer and can capture nothing, so it reaches the
    // journal through this static pointer.
    static const Journal* seen;
    seen = new Journal;
    const Board board = domeOnSlave();
    board.chip(1).onBoot([] {
        KEL_adapterSlaveAttachProc(
            [](AdapterMsgHeader* message) {
                // Recorded first, because the reply is written over the first word of the same
                // payload.
                seen->append(0, join({bytesAt(message, 28), bytesAt(message + 1, message->length)}));
                *reinterpret_cast<int*>(message + 1) = message->command == 7 ? 9 : 0;
                return 0;
            },
            6);
    });
    board.boot();

    ViscaCommHandle* handle = openChannel(1);
    PtzCmdRecord record{.command = 8, .answerWanted = 0x100, .timeoutMs = 70, .params{1}, .answer{{2}, 3}};
    PtzAbsPos position;
    PtzNorthPosition north;
    uint32_t alarms = 0;
    uint8_t gps[100];
    EXPECT_EQ(KEL_commViscaSend(handle, &record), 0);
    EXPECT_EQ(KEL_getAbsPositon(handle, &position, 40), 0);
    EXPECT_EQ(KEL_getAlarmIO(handle, &alarms, 50), 0);
    EXPECT_EQ(KEL_getNorthPosition(handle, &north, 60), 0);
    EXPECT_EQ(KEL_readProtoGpsData(handle, gps, 100), 9);
    EXPECT_EQ(KEL_commViscaDeInit(handle), 0);

    // Seven words make up the 28-byte header; the last of them is the payload's length.
    const auto request = [](uint32_t command, uint32_t timeout, const Bytes& payload) {
        return join({words({1, timeout, 1, 0, 6, command, payload.size()}), payload});
    };
    std::vector<Bytes> requests;
    for (const Journal::Entry& entry : seen->entries())
        requests.push_back(entry.data);
    // Opening and closing the channel send a message each, at the start and at the end. In the
    // command message the record's fields begin at byte 8, so its answer moves from 272 to 280 and
    // the result from 528 to 536. The GPS request asks for 64 bytes, although the caller offered
    // 100.
    EXPECT_THAT(requests,
                ElementsAre(request(1, ~0U, Bytes(4)),
                            request(3, 70, Record{652}.put(8, words({8, 0x100, 70, 0, 1})).u8(280, 2).u32(536, 3)),
                            request(4, 40, Record{44}.u32(40, 40)), request(5, 50, Record{16}.u32(12, 50)),
                            request(6, 60, Record{28}.u32(24, 60)), request(7, 2000, Record{72}.u32(4, 64)),
                            request(2, ~0U, Bytes(4))));
    EXPECT_EQ(KEL_readProtoGpsData(handle, gps, 8), -1);
}
