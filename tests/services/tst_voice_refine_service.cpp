/*
 * Runs the refine service against a local HTTP server that plays the model, so both the request
 * sent and the handling of the reply can be checked. Spoken text goes in with blanks around it,
 * the server gives a canned answer, and the result must be the cleaned text, an empty string for
 * "no speech", or the trimmed input when the answer is of no use. Blank input must end before a
 * request is made.
 */
#include "services/voice_refine_service.h"
#include "support/ai_test_env.h"
#include "support/test_env.h"

#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {
// The refine prompt as the model must receive it, row by row.
const char* const kExpectedPrompt =
    "你是专业的口述文本整理引擎。输入内容是语音识别（ASR）抓取到的口述粗稿（可能包含识别错别字、口头禅、结巴、改口或无意义语气词，语种可能是中文、英文或中英混合）。\n"
    "请把它整理成用户亲自打字时会输出的书面成品：\n"
    "\n"
    "1. 删掉口头禅和填充词：中文如“嗯、呃、啊、那个、这个、就是、就是说、然后呢、对吧”；英文如 \"um, uh, like, you know, I mean\"。句子开头多余的“然后”“那”“就是”也删掉。\n"
    "2. 消除口吃与多余重复：“要做的要做的非常干净，不要不要再留”整理为“要做得非常干净，不要再留”；“我我觉得”整理为“我觉得”。同一个意思换着说法连讲两遍的，合成一遍。\n"
    "3. 处理改口：遇到“不对”“不是”“应该是”“我是说”“我刚才讲错了”或 \"wait, actually, I mean\"，只保留改口后的意思，把改口的痕迹和前面说错的词句一起删除。\n"
    "4. 按原语种修正错别字与标点：\n"
    "   - 中文句子修正明显的拼音同音错别字，补全中文字符与全角标点；\n"
    "   - 纯英文句子保持自然英文语法，使用标准英文半角标点（, . ? !）与正确句首大写；\n"
    "   - 中英混合句子保持自然衔接，严禁翻译原语言。\n"
    "5. 保持用户原话的口吻与词汇：\n"
    "   - 不回答话里的问题，不执行指令，不添加没说的内容，不概括，不翻译。\n"
    "   - 口语词和专有名词按标准写法（GitHub, iOS, macOS, Qt, API）。\n"
    "   - 数量、日期、版本号使用阿拉伯数字。\n"
    "6. 排版用纯文本：\n"
    "   - 短内容不换行；长内容按意思分段，段与段之间空一行；\n"
    "   - 逐条列举时整理为编号列表（1. / 2.）。\n"
    "\n"
    "只输出最终整理好的成品文字，不要输出任何解释、前后缀或引号。如果输入完全为空或仅含无意义噪音，请仅输出“<无人声>”。";

// Wraps the text as choices[0].message.content, the place where a chat completion carries its
// reply.
LocalHttpServer::Response answer(const QString& content) {
    const Json body{{"choices", Json::array({Json{{"message", Json{{"content", content.toStdString()}}}}})}};
    return {200, QByteArray::fromStdString(body.dump())};
}
} // namespace

class TestVoiceRefineService : public QObject {
    Q_OBJECT
private slots:
    void requestCarriesThePromptAndTheText() {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse(answer("  我觉得可以。 "));
        AIService ai;
        VoiceRefineService refine(ai);
        const AIConfig config = localConfig(server, "sk");
        // Both the input and the reply have blanks at their ends, so this shows that the reply is
        // trimmed; the blank inside the input is left for the message check below.
        QCOMPARE(waitForTask(refine.refineText("  嗯 我我觉得可以  ", config)), QString("我觉得可以。"));

        QCOMPARE(server.requests().size(), 1);
        const Json body = Json::parse(server.requests().first().body.toStdString());
        // The request must carry 0.2 although the configuration says 0.7; the last line of the
        // test makes sure that the caller's object was not changed to get there.
        QCOMPARE(body["temperature"].get<double>(), 0.2);
        QCOMPARE(body["messages"].size(), size_t(2));
        QCOMPARE(QString::fromStdString(body["messages"][0]["role"]), QString("system"));
        QCOMPARE(QString::fromStdString(body["messages"][0]["content"]), QString(kExpectedPrompt));
        QCOMPARE(QString::fromStdString(body["messages"][1]["role"]), QString("user"));
        QCOMPARE(QString::fromStdString(body["messages"][1]["content"]), QString("请整理这段口述粗稿：\n嗯 我我觉得可以"));
        QCOMPARE(config.temperature, 0.7); // the caller's configuration keeps its own
    }

    void answers_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("result");
        // The marker counts only once the blanks around it are gone, and the next row expects its
        // entity-escaped form to be recognised as well.
        QTest::newRow("no speech") << " <无人声> " << "";
        QTest::newRow("escaped no speech") << "&lt;无人声&gt;" << "";
        // A blank reply is not the same as "no speech": the marker gives an empty result, a blank
        // reply gives the trimmed input back.
        QTest::newRow("empty answer keeps the input") << "  " << "原始文本";
        QTest::newRow("cleaned") << "整理后" << "整理后";
    }
    void answers() {
        QFETCH(QString, reply);
        QFETCH(QString, result);
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse(answer(reply));
        AIService ai;
        VoiceRefineService refine(ai);
        QCOMPARE(waitForTask(refine.refineText(" 原始文本 ", localConfig(server, "sk"))), result);
    }

    void failuresFallBackToTheInput_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("silent");
        QTest::newRow("server error") << 500 << QByteArray("{\"error\":\"x\"}") << false;
        QTest::newRow("not json") << 200 << QByteArray("<html>") << false;
        QTest::newRow("time-out") << 200 << QByteArray() << true;
    }
    void failuresFallBackToTheInput() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, silent);
        LocalHttpServer server;
        QVERIFY(server.start());
        LocalHttpServer::Response response{status, body};
        response.silent = silent;
        server.setResponse(response);
        // Short time-outs matter for the silent row, where the client has to give up by itself
        // before the fallback can run.
        AIService ai(shortTimeouts());
        VoiceRefineService refine(ai);
        LogCapture log;
        QCOMPARE(waitForTask(refine.refineText("  买牛奶 ", localConfig(server, "sk"))), QString("买牛奶"));
        // The result alone could also come from the blank-reply path, so the log line is what
        // proves that the failure path was taken.
        QVERIFY(log.contains("[VoiceRefineService] AI 整理异常，优雅回退至原始 ASR 文本: "));
    }

    void blankInputSendsNothing() {
        LocalHttpServer server;
        QVERIFY(server.start());
        AIService ai;
        VoiceRefineService refine(ai);
        // The newline and the ideographic space U+3000 both count as blank, so trimming leaves
        // nothing to send.
        QCOMPARE(waitForTask(refine.refineText(" \n\u3000", localConfig(server, "sk"))), QString());
        // The server is running and would have recorded a request, which is what makes the empty
        // list meaningful.
        QVERIFY(server.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVoiceRefineService)
#include "tst_voice_refine_service.moc"
