// The working buffer of large file reads: growing keeps the content whichever kind of memory it
// moves between, every byte of the asked size is usable, large buffers start on a 2 MiB boundary
// (so that they can be backed by huge pages), and a move hands the memory over.

#include "platform/allocator_tuning.h"

#include <QTest>
#include <cstdint>
#include <cstring>

using namespace kv;

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

void fill(LargeBuffer& b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        b.data()[i] = char(i * 7 + i / 4096);
}

bool keeps(const LargeBuffer& b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (b.data()[i] != char(i * 7 + i / 4096)) return false;
    return true;
}

bool onHugeBoundary(const LargeBuffer& b) {
    return reinterpret_cast<std::uintptr_t>(b.data()) % (2 * kMiB) == 0;
}

} // namespace

class TestLargeBuffer : public QObject {
    Q_OBJECT

private slots:
    void growKeepsContent_data() {
        QTest::addColumn<qulonglong>("first");
        QTest::addColumn<qulonglong>("second");
        QTest::newRow("small to small") << qulonglong(1000) << qulonglong(5000);
        QTest::newRow("small to large") << qulonglong(4096) << qulonglong(3 * kMiB);
        QTest::newRow("large within its pages") << qulonglong(kMiB + 1) << qulonglong(2 * kMiB);
        QTest::newRow("large to larger") << qulonglong(2 * kMiB + 1) << qulonglong(5 * kMiB + 3);
        QTest::newRow("smaller asks nothing") << qulonglong(3 * kMiB) << qulonglong(100);
    }
    void growKeepsContent() {
        QFETCH(qulonglong, first);
        QFETCH(qulonglong, second);
        LargeBuffer b(first);
        QVERIFY(b.size() >= first);
        fill(b, first);
        b.grow(second);
        QVERIFY(b.size() >= second);
        QVERIFY(keeps(b, first));
        // Every byte of the size is there to be written.
        std::memset(b.data(), 0x5a, b.size());
        QCOMPARE(b.data()[b.size() - 1], char(0x5a));
        if (b.size() >= LargeBuffer::kHugeFrom) QVERIFY(onHugeBoundary(b));
    }

    void moveHandsTheMemoryOver() {
        LargeBuffer a(3 * kMiB);
        fill(a, 3 * kMiB);
        const char* data = a.data();
        LargeBuffer b(std::move(a));
        QCOMPARE(b.data(), data);
        QVERIFY(keeps(b, 3 * kMiB));
        QCOMPARE(a.data(), nullptr); // the moved-from state
        QCOMPARE(a.size(), std::size_t(0));

        LargeBuffer c(100);
        c = std::move(b);
        QCOMPARE(c.data(), data);
        QVERIFY(keeps(c, 3 * kMiB));
    }
};

QTEST_APPLESS_MAIN(TestLargeBuffer)
#include "tst_large_buffer.moc"
