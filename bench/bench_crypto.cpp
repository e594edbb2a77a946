// The encrypted file store and the passcode cipher on 1 MB and 10 MB texts.
//
// Throughput is comparable with `openssl speed -evp aes-256-gcm` (its 16 KiB column): the raw
// seal measures the cipher alone, the other rows add what the formats need (UTF-8, base64, the
// worker hand-off, the file). "CallerBlocked" rows time only what the calling (UI) thread spends
// before the operation suspends onto its worker.
#include "platform/async.h"
#include "services/secure_storage_service.h"
#include "utils/aes_gcm.h"
#include "utils/crypto_utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

// This is the binary megabyte, 1,048,576 bytes, so argument 10 means 10,485,760 bytes of text.
constexpr int kMB = 1 << 20;

// A stored-JSON-like text of `bytes` UTF-8 bytes, Chinese and English mixed.
QString makeText(int bytes) {
    // A record takes 73 bytes plus the digits of its id, so the last one overshoots `bytes` by
    // less than the 128 spare bytes and the buffer isn't reallocated.
    QByteArray s;
    s.reserve(bytes + 128);
    for (int i = 0; s.size() < bytes; ++i)
        s += R"({"id":")" + QByteArray::number(i) +
             R"(","title":"整理季度报告 review the Q4 report","done":false},)";
    // The cut may land inside a three-byte Chinese character. For 整 (E6 95 B4) cut after its
    // second byte, the loop drops 95 and the line below it drops the lead byte E6. A whole Chinese
    // character at the end goes the same way, so the text can be up to three bytes shorter than
    // `bytes`.
    s.truncate(bytes);
    // Keep the text valid UTF-8: cut back to the start of a character.
    while (!s.isEmpty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80)
        s.chop(1);
    if (!s.isEmpty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.chop(1);
    return QString::fromUtf8(s);
}

// Both texts are built on the first call, whichever size is asked for, so call this before a timed
// loop, as the benchmarks here do. Any argument other than 1 gives the 10 MB text. The references
// stay valid until the program ends.
const QString& text(int mb) {
    static const QString one = makeText(kMB);
    static const QString ten = makeText(10 * kMB);
    return mb == 1 ? one : ten;
}

const QString kPassword = QStringLiteral("bench-password");
const QString kSalt = QStringLiteral("bench-salt");

// Counts UTF-8 bytes, not the UTF-16 units of QString::size(), so these rows compare with the raw
// cipher rows. It belongs after the loop, where the iteration count is final and the conversion
// isn't timed.
void setBytes(benchmark::State& state, const QString& t) {
    state.SetBytesProcessed(int64_t(state.iterations()) * t.toUtf8().size());
}

void BM_AesGcmSealRaw(benchmark::State& state) {
    const QByteArray plain = text(int(state.range(0))).toUtf8();
    // A SHA-256 digest is 32 bytes, just the key length AES-256 takes.
    const QByteArray key = AesGcm::sha256("k");
    const QByteArray iv = AesGcm::randomBytes(AesGcm::kIvSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(AesGcm::seal(key, iv, plain));
    state.SetBytesProcessed(int64_t(state.iterations()) * plain.size());
}

void BM_AesGcmOpenRaw(benchmark::State& state) {
    const QByteArray plain = text(int(state.range(0))).toUtf8();
    const QByteArray key = AesGcm::sha256("k");
    const QByteArray iv = AesGcm::randomBytes(AesGcm::kIvSize);
    // Sealed once, outside the timing. GCM checks a tag on opening, so open() must get this same
    // key and IV.
    const QByteArray sealed = AesGcm::seal(key, iv, plain);
    for (auto _ : state)
        benchmark::DoNotOptimize(AesGcm::open(key, iv, sealed));
    state.SetBytesProcessed(int64_t(state.iterations()) * plain.size());
}

void BM_StoreEncryptLine(benchmark::State& state) {
    const QString& t = text(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SecureStorageService::encryptLine(t, kPassword));
    setBytes(state, t);
}

void BM_StoreDecryptLine(benchmark::State& state) {
    const QString& t = text(int(state.range(0)));
    // The line must be made with the password the loop decrypts with. The rate is still based on
    // the plain text's size, not on the longer encrypted line.
    const QByteArray line = SecureStorageService::encryptLine(t, kPassword);
    for (auto _ : state)
        benchmark::DoNotOptimize(SecureStorageService::decryptLine(line, kPassword));
    setBytes(state, t);
}

// The whole store path: worker, atomic file write, file read, worker.
void BM_StoreWriteThenRead(benchmark::State& state) {
    const QString& t = text(int(state.range(0)));
    // Declared before the store so that it is destroyed after it; its destructor removes the
    // directory.
    QTemporaryDir dir;
    SecureStorageService store(dir.path(), kPassword);
    for (auto _ : state) {
        // The write is waited for before the read starts, so the two never overlap on the one file
        // that every iteration reuses.
        waitForTask(store.writeSecureData(QStringLiteral("bench.enc"), t));
        auto back = waitForTask(store.readSecureData(QStringLiteral("bench.enc")));
        // Only the length is compared, in UTF-16 units, which keeps the check cheap inside the
        // timed loop.
        if (!back || back->size() != t.size()) state.SkipWithError("round trip failed");
    }
    setBytes(state, t);
}

void BM_CryptoEncryptData(benchmark::State& state) {
    const QString& t = text(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(waitForTask(CryptoUtils::encryptData(t, kPassword, kSalt)));
    setBytes(state, t);
}

void BM_CryptoDecryptData(benchmark::State& state) {
    const QString& t = text(int(state.range(0)));
    // Password and salt must match those in the loop, and the sealing itself stays untimed.
    const QString sealed = waitForTask(CryptoUtils::encryptData(t, kPassword, kSalt));
    for (auto _ : state)
        benchmark::DoNotOptimize(waitForTask(CryptoUtils::decryptData(sealed, kPassword, kSalt)));
    setBytes(state, t);
}

void BM_CryptoEncryptBytes(benchmark::State& state) {
    const QByteArray bytes = text(int(state.range(0))).toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(waitForTask(CryptoUtils::encryptBytes(bytes, kPassword, kSalt)));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// How long the caller's thread is held before a 10 MB encryption moves to its worker.
void BM_CryptoEncryptDataCallerBlocked(benchmark::State& state) {
    const QString& t = text(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto task = CryptoUtils::encryptData(t, kPassword, kSalt);
        // The clock is read before the wait, so only the call itself counts. SetIterationTime
        // takes seconds, hence the division by 1e9.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Waiting here, outside the reported time, keeps one iteration's encryption from still
        // running when the next is measured.
        waitForTask(std::move(task));
    }
}

void BM_StoreWriteCallerBlocked(benchmark::State& state) {
    const QString& t = text(int(state.range(0)));
    QTemporaryDir dir;
    SecureStorageService store(dir.path(), kPassword);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto task = store.writeSecureData(QStringLiteral("bench.enc"), t);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The write must finish before the next iteration writes the same file, and before the
        // store and its directory go away.
        waitForTask(std::move(task));
    }
}

} // namespace

BENCHMARK(BM_AesGcmSealRaw)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesGcmOpenRaw)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreEncryptLine)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreDecryptLine)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
// The work runs on a worker, so wall-clock time is used: the waiting thread's processor time would
// leave most of it out.
BENCHMARK(BM_StoreWriteThenRead)->Arg(1)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptoEncryptData)->Arg(1)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptoDecryptData)->Arg(1)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptoEncryptBytes)->Arg(1)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);
// The iteration count is fixed because the reported time is only a small part of each run. Left to
// fill a minimum time, the library could ask for a great many full 10 MB encryptions.
BENCHMARK(BM_CryptoEncryptDataCallerBlocked)
    ->Arg(10)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreWriteCallerBlocked)
    ->Arg(10)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Initialize removes the flags it knows from argv, so whatever the next check finds is a
    // mistyped or foreign argument and ends the run with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
