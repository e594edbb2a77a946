#include "services/voice_command_parser.h"

#include <QTest>

using namespace kv;

// Qt Test stores table columns as QVariant, so both column types must be declared here, at global
// scope, before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(std::optional<kv::ParsedVoiceCommand>)
Q_DECLARE_METATYPE(kv::ParsedVoiceCommand)

namespace {
using T = VoiceCommandType;
// Leaving the payload out is not the same as passing "": the first means the command carries none,
// the second that its text is empty.
ParsedVoiceCommand cmd(T type, std::optional<QString> payload = std::nullopt) { return {type, std::move(payload)}; }
const std::optional<ParsedVoiceCommand> none = std::nullopt;

// Comparing strings makes a failed row readable. The quotes keep an empty payload apart from a
// missing one: type 3 would read 3:"" with an empty payload and 3:- with none.
QString describe(const std::optional<ParsedVoiceCommand>& c) {
    if (!c) return QStringLiteral("none");
    return QString::number(int(c->type)) + u':' + (c->payload ? u'"' + *c->payload + u'"' : QStringLiteral("-"));
}
} // namespace

class TestVoiceCommandParser : public QObject {
    Q_OBJECT
private slots:
    void utterances_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<ParsedVoiceCommand>>("fast");
        QTest::addColumn<ParsedVoiceCommand>("full");

        QTest::newRow("empty") << "" << none << cmd(T::createTodo, "");
        QTest::newRow("blanks") << " \u3000 " << none << cmd(T::createTodo, "");
        QTest::newRow("open calendar") << QString("打开日历") << std::optional(cmd(T::openCalendar)) << cmd(T::openCalendar);
        QTest::newRow("calendar question") << QString("查一下日历上明天有什么") << none << cmd(T::openCalendar);
        QTest::newRow("long english calendar") << "open my calendar please" << none << cmd(T::openCalendar);
        QTest::newRow("dashboard") << QString("切换到仪表盘") << std::optional(cmd(T::switchToDashboard))
                                   << cmd(T::switchToDashboard);
        QTest::newRow("long board sentence") << QString("帮我打开那个项目的看板页面吧好吗") << none << cmd(T::switchToDashboard);
        QTest::newRow("english todo list") << "Switch to the Todo List" << std::optional(cmd(T::switchToTodoList))
                                           << cmd(T::switchToTodoList);
        QTest::newRow("open notes zh") << QString("打开笔记") << std::optional(cmd(T::switchToNotes))
                                       << cmd(T::createTodo, QString("打开笔记"));
        QTest::newRow("open notes en") << "Open notes" << std::optional(cmd(T::switchToNotes))
                                       << cmd(T::createTodo, "Open notes");
        QTest::newRow("notes workspace zh") << QString("切换到笔记工作区") << none << cmd(T::createTodo, QString("切换到笔记工作区"));
        QTest::newRow("dark mode") << "dark mode" << std::optional(cmd(T::toggleTheme, "dark"))
                                   << cmd(T::toggleTheme, "dark");
        QTest::newRow("flip") << QString("换个主题") << std::optional(cmd(T::toggleTheme)) << cmd(T::toggleTheme);
        QTest::newRow("light theme") << "light theme" << std::optional(cmd(T::toggleTheme, "light"))
                                     << cmd(T::toggleTheme, "light");
        QTest::newRow("dark before light") << QString("深色浅色") << std::optional(cmd(T::toggleTheme, "dark"))
                                           << cmd(T::toggleTheme, "dark");
        QTest::newRow("night alone is no theme word") << QString("夜间提醒我") << none << cmd(T::createTodo, QString("夜间提醒我"));
        QTest::newRow("create todo zh") << QString("新建待办：买牛奶") << none << cmd(T::createTodo, QString("买牛奶"));
        QTest::newRow("create todo en any case") << "Add a task: call mom" << none << cmd(T::createTodo, "call mom");
        QTest::newRow("take note") << "Take note" << none << cmd(T::createNote, "");
        // The text begins like a new note, yet the theme words inside it win, which fixes the
        // order of the full parser's checks.
        QTest::newRow("note prefix loses to theme") << QString("新建笔记：深色模式说明") << none
                                                    << cmd(T::toggleTheme, "dark");
        QTest::newRow("note zh") << QString("记笔记 周会纪要") << none << cmd(T::createNote, QString("周会纪要"));
        QTest::newRow("plain task keeps case") << "Buy milk tomorrow" << none << cmd(T::createTodo, "Buy milk tomorrow");
        QTest::newRow("todo with blank") << QString("待办 ") << std::optional(cmd(T::switchToTodoList))
                                         << cmd(T::switchToTodoList);
        QTest::newRow("todo items") << QString("待办事项") << none << cmd(T::createTodo, QString("待办事项"));
        QTest::newRow("contained switch phrase") << QString("请切换到待办页面") << none << cmd(T::switchToTodoList);
        // JavaScript's meaning of the patterns: \s is every Unicode blank, \b an ASCII boundary.
        QTest::newRow("ideographic space") << "dark\u3000mode" << std::optional(cmd(T::toggleTheme, "dark"))
                                           << cmd(T::toggleTheme, "dark");
        QTest::newRow("no word boundary") << "darkness" << none << cmd(T::createTodo, "darkness");
        QTest::newRow("no-break space prefix") << "new\u00A0task x" << none << cmd(T::createTodo, "x");
        // Half a surrogate pair has no UTF-8 form, so this row fails if the payload ever takes a
        // round trip through UTF-8.
        QTest::newRow("lone surrogate kept")
            << QString("新建待办：买牛奶") + QChar(0xD83D) << none << cmd(T::createTodo, QString("买牛奶") + QChar(0xD83D));
        QTest::newRow("percent kept") << QString("新建待办：100%") << none << cmd(T::createTodo, "100%");
    }
    void utterances() {
        QFETCH(QString, text);
        QFETCH(std::optional<ParsedVoiceCommand>, fast);
        QFETCH(ParsedVoiceCommand, full);
        QCOMPARE(describe(VoiceCommandParser::parseFastUiCommand(text)), describe(fast));
        QCOMPARE(describe(VoiceCommandParser::parse(text)), describe(full));
    }
};

QTEST_GUILESS_MAIN(TestVoiceCommandParser)
#include "tst_voice_command_parser.moc"
