/*
 * Checks a block value type: its factories, the ids it hands out, copying, equality with hashing,
 * and what each block type allows. Blocks are mostly built directly and compared whole, while id
 * generation is also exercised from several threads, since ids must not repeat within the process.
 * The equality and kinds tests run once for each row of their _data functions.
 */
#include "models/pellum_block.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QtConcurrent>

using namespace kv;

class TestPellumBlock : public QObject {
    Q_OBJECT
private slots:
    void factories() {
        const PellumBlock p = PellumBlock::paragraph("x");
        QCOMPARE(p.type(), PellumBlockType::paragraph);
        QCOMPARE(p.text(), QStringLiteral("x"));
        const PellumBlock img = PellumBlock::image("alt", "u.png");
        QCOMPARE(img.type(), PellumBlockType::image);
        QCOMPARE(img.imageAlt(), QStringLiteral("alt"));
        QCOMPARE(img.imageUrl(), QStringLiteral("u.png"));
        QVERIFY(img.text().isEmpty());
        const PellumBlock d = PellumBlock::divider();
        // The id is copied over because each divider gets its own; the comparison then shows that
        // the other fields have their defaults.
        QCOMPARE(d, PellumBlock(d.id(), PellumBlockType::divider));
        QVERIFY(p.id() != img.id() && img.id() != d.id());
    }

    void nextIdIsUniqueAcrossThreads() {
        static const QRegularExpression shape(QStringLiteral("^blk_[0-9]+$"));
        // The 2000 zeros are only a work list that spreads the calls over the pool's threads. A
        // repeated id would vanish in the set and make it smaller than the list.
        const QList<QString> ids =
            QtConcurrent::blockingMapped(QList<int>(2000, 0), [](int) { return PellumBlock::nextId(); });
        const QSet<QString> unique(ids.begin(), ids.end());
        QCOMPARE(unique.size(), ids.size());
        for (const QString& id : ids)
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        const QString a = PellumBlock::nextId(), b = PellumBlock::nextId();
        // mid(4) skips "blk_" and leaves the number, which must grow from one call to the next.
        QVERIFY(b.mid(4).toULongLong() > a.mid(4).toULongLong());
    }

    void copyWith() {
        const PellumBlock code(QStringLiteral("blk_x"), PellumBlockType::codeBlock, "a", false, 0, "py", "u",
                               "alt");
        const PellumBlock same = code.copyWith({});
        QCOMPARE(same, code);
        // Fields that aren't named keep their values, here "py" and "u"; the expected block spells
        // out all eight.
        const PellumBlock changed = code.copyWith({.id = "blk_y",
                                                   .type = PellumBlockType::todo,
                                                   .text = "b",
                                                   .checked = true,
                                                   .indent = 2,
                                                   .imageAlt = "alt2"});
        QCOMPARE(changed, PellumBlock("blk_y", PellumBlockType::todo, "b", true, 2, "py", "u", "alt2"));
    }

    // Equal only when all eight fields are equal; equal blocks hash alike.
    void equality_data() {
        QTest::addColumn<int>("field");
        for (int f = 0; f < 8; ++f)
            QTest::newRow(QByteArray::number(f)) << f;
    }
    void equality() {
        QFETCH(int, field);
        const PellumBlock base("blk_1", PellumBlockType::todo, "t", false, 1, "l", "u", "a");
        // Row f changes constructor argument f and nothing else: row 4, for example, gives an
        // indent of 2 instead of 1.
        const PellumBlock other(field == 0 ? "blk_2" : "blk_1",
                                field == 1 ? PellumBlockType::quote : PellumBlockType::todo,
                                field == 2 ? "T" : "t", field == 3, field == 4 ? 2 : 1,
                                field == 5 ? "L" : "l", field == 6 ? "U" : "u", field == 7 ? "A" : "a");
        QVERIFY(base != other);
        const PellumBlock copy("blk_1", PellumBlockType::todo, QStringLiteral("t"), false, 1, "l", "u", "a");
        QVERIFY(base == copy);
        // Hashes are comparable only under the same seed.
        QCOMPARE(qHash(base, 7), qHash(copy, 7));
    }

    void kinds_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("indents");
        QTest::addColumn<bool>("editable");
        using T = PellumBlockType;
        const struct {
            const char* name;
            T type;
            bool indents, editable;
        } rows[] = {
            {"frontmatter", T::frontmatter, false, true},
            {"paragraph", T::paragraph, false, true},
            {"h1", T::h1, false, true},
            {"h2", T::h2, false, true},
            {"h3", T::h3, false, true},
            {"todo", T::todo, true, true},
            {"bulletList", T::bulletList, true, true},
            {"numberedList", T::numberedList, true, true},
            {"quote", T::quote, true, true},
            {"codeBlock", T::codeBlock, false, true},
            {"image", T::image, false, false},
            {"divider", T::divider, false, false},
            {"raw", T::raw, false, true},
        };
        int index = 0;
        for (const auto& r : rows) {
            // Each row's enum value must equal its position, from frontmatter = 0 to raw = 12, so
            // inserting or moving a type fails here until the table follows. A failure leaves the
            // function before later rows are added.
            QCOMPARE(static_cast<int>(r.type), index++); // declared order
            QTest::newRow(r.name) << static_cast<int>(r.type) << r.indents << r.editable;
        }
    }
    void kinds() {
        QFETCH(int, type);
        QFETCH(bool, indents);
        QFETCH(bool, editable);
        const PellumBlock b("blk_k", static_cast<PellumBlockType>(type));
        QCOMPARE(b.supportsIndent(), indents);
        QCOMPARE(b.isTextEditable(), editable);
    }
};

QTEST_GUILESS_MAIN(TestPellumBlock)
#include "tst_pellum_block.moc"
