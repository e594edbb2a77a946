#include "kalmo_vessa_app.h"

#include "core/bilingual_text.h"
#include "core/plugin_registry.h"
#include "core/text_scale.h"
#include "core/theme_data.h"
#include "platform/async.h"
#include "platform/bar_clearance.h"
#include "platform/error_hooks.h"
#include "platform/floating_controls.h"
#include "platform/haptics.h"
#include "platform/method_channel.h"
#include "platform/navigator.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "platform/worker.h"
#include "plugins/built_in_plugins.h"
#include "plugins/pomodoro_announcements.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_session_provider.h"
#include "providers/calendar_provider.h"
#include "providers/encrypted_store.h"
#include "providers/font_settings_provider.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/pomodoro_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/strings_provider.h"
#include "providers/sync_provider.h"
#include "providers/theme_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "root/home_screen.h"
#include "root/incoming_file_service.h"
#include "root/window_placement.h"
#include "screens/onboarding_screen.h"
#include "services/unfinished_writes.h"
#include "slots/drag_arbiter.h"
#include "utils/file_failure_text.h"
#include "utils/note_name.h"
#include "widgets/accessible_roles.h"
#include "widgets/application_style_sheet.h"
#include "widgets/button_names_from_tips.h"
#include "widgets/enter_presses_buttons.h"
#include "widgets/focus_in_view.h"
#include "widgets/scaled_font.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLibraryInfo>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSslConfiguration>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <optional>

namespace kv {

KalmoVessaApp::KalmoVessaApp(ProviderContainer& container, bool hasSeenOnboarding, QWidget* parent)
    : QWidget(parent), m_container(container), m_startedMs(QDateTime::currentMSecsSinceEpoch()) {
    setObjectName("kalmo_vessa_app");
    // The task list opens first: its stores begin reading their files now, on the storage thread,
    // while the screens are built (the lists first, so that they are in place with the tasks).
    // The notes store, which the home screen's slots read in any case, reads the notes folder
    // there after them.
    if (hasSeenOnboarding) {
        m_container.read(todoListProvider);
        m_container.read(todoProvider);
        m_container.read(markdownProvider);
    }
    // The slot manager makes plugins from this container's registry: the screen classes go in
    // before anything reads it.
    installBuiltInPlugins(m_container.read(pluginRegistryProvider));
    setWindowTitle("KalmoVessa");
    auto lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    // While a store cannot be saved, a notice stands above the screens for as long as it lasts.
    m_storageNotice = new QLabel(this);
    m_storageNotice->setObjectName(QStringLiteral("storage_notice"));
    m_storageNotice->setWordWrap(true);
    m_storageNotice->setContentsMargins(16, 8, 16, 8);
    m_storageNotice->setAccessibleName(QStringLiteral("storage_notice"));
    m_storageNotice->setStyleSheet(QStringLiteral("QLabel#storage_notice { background: %1; color: white; }")
                                       .arg(SnackBar::red().name()));
    m_storageNotice->hide();
    lay->addWidget(m_storageNotice);
    // Sheets, dialogs and bars leave it in sight.
    setLastingNotice(m_storageNotice);
    keepClearOfBars(m_storageNotice);
    m_navigator = new Navigator(this);
    lay->addWidget(m_navigator);
    TimeScale::attach(this, &m_container.read(timeScaleProvider));
    Haptics::attach(this, &m_container.read(hapticsProvider));
    DragArbiter::attach(this, &m_container.read(dragArbiterProvider));
    m_messenger = new ScaffoldMessenger(this, &m_container.read(timeScaleProvider));
    rootNavigatorKey.attach(m_navigator);
    rootScaffoldMessengerKey.attach(m_messenger);
    // Enter presses the focused button everywhere, not only in dialogs.
    qApp->installEventFilter(new EnterPressesButtons(this));
    // Buttons that show only an icon are named by their tooltips for screen readers.
    ButtonNamesFromTips::ensureInstalled();
    ensureAccessibleRoles();
    // The focused control is always on screen: scroll areas bring it into view.
    FocusInView::ensureInstalled();
    // Before any store exists: what they report about their files becomes a snack bar.
    connect(&m_container.read(storageAlertsProvider), &StorageAlertsNotifier::alert, this,
            [this](const StorageAlert& alert) { showStorageAlert(alert); });
    connect(&m_container.read(storageAlertsProvider), &Listenable::changed, this,
            [this] { updateStorageNotice(); });
    // Notes changed here and on another device keep this device's text as copies: say where.
    connect(&m_container.read(syncProvider), &SyncNotifier::notesKeptAsCopies, this,
            [this](const QStringList& copies, bool changedElsewhere) {
                SnackBar bar;
                bar.text =
                    m_container.read(stringsProvider).value().syncNoteCopiesKept(copies, changedElsewhere);
                bar.durationMs = 10000;
                m_messenger->showSnackBar(bar);
            });

    // Theme, fonts and language apply before the first screen is built, then on every change.
    systemFont();
    Ref ref(m_container);
    ref.listen(themeProvider, this, [this] { applyTheme(true); });
    ref.listen(fontSettingsProvider, this, [this] { applyTheme(true); });
    ref.listen(localeProvider, this, [this] { applyLocale(); });
    // The texts' language is derived from the setting and may settle after it: follow both.
    ref.listen(stringsProvider, this, [this] {
        applyLocale();
        updateStorageNotice();
    });
    applyTheme(false);
    applyLocale();
    // Made inside the host's window: that window keeps the size and place the person gives it.
    if (parent) WindowPlacement::attach(window(), m_container.read(sharedPreferencesProvider));

    // First start: onboarding, which stores the flag and replaces itself with the home screen.
    if (hasSeenOnboarding)
        m_navigator->replaceAll(new HomeScreen(container, m_navigator));
    else
        m_navigator->replaceAll(new OnboardingScreen(container, m_navigator));

    // Life cycle: only the return to the foreground matters.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &KalmoVessaApp::onApplicationStateChanged);

    // The focus timer, so a count-down restored at launch is followed and announced even with no
    // timer shown. The calendar state is made early too: a while after the first frame (a calendar
    // shown before makes it itself), or now when the window has not been shown.
    scheduleMicrotask(this, [this] {
        presentPomodoroAnnouncements(m_container.read(pomodoroProvider));
        if (!m_firstFrameScheduled) startCalendar();
    });

    m_themeTimer = new QTimer(this);
    m_themeTimer->setInterval(kThemeCheckIntervalMs);
    connect(m_themeTimer, &QTimer::timeout, this, &KalmoVessaApp::checkTimeBasedTheme);
    m_themeTimer->start();
}

KalmoVessaApp::~KalmoVessaApp() {
    m_themeTimer->stop();
    disconnect(qApp, nullptr, this, nullptr);
    if (m_qtTranslator) QCoreApplication::removeTranslator(m_qtTranslator);
    // QWidget's destructor announces `destroyed` before it deletes the children, and the
    // container goes on that signal: the screens, which read their stores while they go, are
    // deleted here first, while the container still stands. A store that changes as they go
    // finds no notice to update (it is deleted among them).
    m_storageNotice = nullptr;
    const QList<QObject*> children = this->children();
    for (QObject* child : children)
        if (child->isWidgetType()) delete child;
}

namespace {

/// The AI conversations file could not be read and was set aside as `fileName`.
QString aiSessionsSetAside(bool zh, const QString& fileName) {
    return (zh ? QStringLiteral("AI 对话记录无法读取，已另存为 ")
               : QStringLiteral("The AI conversations could not be read and were set aside as ")) +
           fileName;
}

} // namespace

void KalmoVessaApp::showStorageAlert(const StorageAlert& alert) {
    const AppStrings strings = m_container.read(stringsProvider).value();
    SnackBar bar;
    if (alert.kind == StorageAlert::Kind::saveFailed) {
        // The system's words and the full path go to the log; the person reads their own language.
        qWarning().noquote()
            << QStringLiteral("[Store] Could not save %1: %2").arg(alert.fileName, alert.detail);
        bar.text = saveFailureText(strings, alert.reason, alert.fileName);
        bar.failure = true;
    } else if (alert.kind == StorageAlert::Kind::linksNotRewritten) {
        bar.text = strings.imageLinksNotRewritten(alert.detail);
        bar.failure = true;
        bar.durationMs = 10000;
    } else if (alert.kind == StorageAlert::Kind::settingsNotSaved) {
        qWarning().noquote()
            << QStringLiteral("[Store] Could not save %1: %2").arg(alert.fileName, alert.detail);
        bar.text = strings.settingsNotSaved(alert.reason == FileFailure::Kind::diskFull
                                                ? strings.settingsDiskFullReason()
                                                : fileFailureReason(strings, alert.reason));
        bar.failure = true;
    } else {
        const QFileInfo aside(alert.detail);
        bar.text = alert.fileName == AIConfigNotifier::kFileName    ? strings.aiConfigSetAside(aside.fileName())
                   : alert.fileName == AISessionNotifier::kFileName ? aiSessionsSetAside(strings.isZh(), aside.fileName())
                                                                    : strings.dataFileSetAside(aside.fileName());
        bar.durationMs = 10000;
        bar.actionLabel = strings.openFolder();
        // Our own data folder: opened by the desktop's file manager (the link launcher opens only
        // web and mail addresses).
        const QUrl folder = QUrl::fromLocalFile(aside.absolutePath());
        bar.onAction = [folder] { QDesktopServices::openUrl(folder); };
    }
    m_messenger->showSnackBar(bar);
}

void KalmoVessaApp::updateStorageNotice() {
    if (!m_storageNotice) return;
    const QList<UnsavedStore>& unsaved = m_container.read(storageAlertsProvider).unsavedStores();
    if (unsaved.isEmpty()) {
        m_storageNotice->hide();
        m_storageNotice->clear();
        return;
    }
    const AppStrings strings = m_container.read(stringsProvider).value();
    QStringList lines;
    for (const UnsavedStore& store : unsaved) {
        QString line;
        if (store.kind == StorageAlert::Kind::settingsNotSaved)
            line = strings.settingsNotSaved(store.reason == FileFailure::Kind::diskFull
                                                ? strings.settingsDiskFullReason()
                                                : fileFailureReason(strings, store.reason));
        else if (store.reason == FileFailure::Kind::keyUnusable)
            line = strings.storageKeyUnusableNothingSaved();
        else
            line = saveFailureText(strings, store.reason, store.fileName);
        if (!lines.contains(line)) lines << line;
    }
    m_storageNotice->setText(lines.join(QLatin1Char('\n')));
    m_storageNotice->show();
}

void KalmoVessaApp::showError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SaveError&) {
        return; // its store has shown it
    } catch (const FileFailure& failure) {
        qWarning().noquote() << failure.what();
        const AppStrings strings = m_container.read(stringsProvider).value();
        SnackBar bar;
        bar.text = fileFailureText(strings, failure.kind(), failure.fileName());
        bar.failure = true;
        m_messenger->showSnackBar(bar);
        return;
    } catch (const InvalidNoteNameError& refused) {
        // The refusal says itself what went wrong.
        SnackBar bar;
        bar.text = refused.message();
        bar.failure = true;
        m_messenger->showSnackBar(bar);
        return;
    } catch (...) {
        // every other error is shown below
    }
    const AppStrings strings = m_container.read(stringsProvider).value();
    SnackBar bar;
    bar.failure = true;
    bar.text = strings.operationFailed(ErrorHooks::describe(error));
    m_messenger->showSnackBar(bar);
}

namespace {

/// Calls `then` once, right after the first frame of `window` has been painted: at the first paint
/// of any widget of that window (a window that is shown is painted only once it is exposed).
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWidget* window, QObject* owner, std::function<void()> then)
        : QObject(owner), m_window(window), m_then(std::move(then)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || !m_window ||
            static_cast<QWidget*>(watched)->window() != m_window)
            return false;
        qApp->removeEventFilter(this);
        // Queued: it runs once this frame has been drawn and flushed.
        QTimer::singleShot(0, parent(), std::move(m_then));
        deleteLater();
        return false;
    }

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_then;
};

} // namespace

void KalmoVessaApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_firstFrameScheduled) return;
    m_firstFrameScheduled = true;
    // Work no first frame shows waits until that frame is on screen.
    new AfterFirstFrame(window(), this, [this] {
        // Files handed over by the system.
        m_container.read(incomingFileServiceProvider).initialize();
        QTimer::singleShot(kCalendarStartDelayMs, this, [this] { startCalendar(); });
        // What writes cut short by a kill left in the data folders goes, on a worker.
        fireAndForget([](ProviderContainer& c, qint64 startedMs) -> QCoro::Task<> {
            auto removal = removeUnfinishedWritesOf(c, startedMs);
            co_await removal;
        }(m_container, m_startedMs));
    });
}

void KalmoVessaApp::startCalendar() {
    if (m_calendarStarted) return;
    m_calendarStarted = true;
    // The calendar state, before any calendar screen asks for it (its holiday download starts).
    m_container.read(calendarProvider);
    // That download is the first secure request: the TLS library it needs is loaded and set up on a
    // worker meanwhile, not on this thread.
    startOnWorker([] { QSslConfiguration::defaultConfiguration(); });
}

QFont KalmoVessaApp::systemFont() {
    static const QFont font = QGuiApplication::font();
    return font;
}

void KalmoVessaApp::checkTimeBasedTheme() {
    m_container.read(themeProvider).checkTimeBasedTheme();
}

void KalmoVessaApp::applyTheme(bool animate) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    const FontSettingsState& fonts = m_container.read(fontSettingsProvider).state();
    const ThemeData theme = getThemeData(m_container.read(themeProvider).state(), fonts);
    const QFont base = systemFont();
    const QFont font = theme.font(base, fonts.textScale);
    const QString styleSheet = theme.styleSheet(fonts.textScale);

    // A visible change cross-fades from a snapshot of the old look. The fade's time runs from
    // here: the new look is applied to every widget first, which takes a while in a full window, and
    // the fade then goes on from where that time has brought it, so that the whole change is over
    // about `kThemeAnimationMs` after it began rather than that long after the restyle.
    QElapsedTimer changing;
    changing.start();
    QPropertyAnimation* fade = nullptr;
    if (animate && isVisible() && styleSheet != m_appliedStyleSheet && width() > 0 && height() > 0) {
        auto snapshot = new QLabel(this);
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
        snapshot->setPixmap(grab());
        snapshot->setGeometry(rect());
        auto effect = new QGraphicsOpacityEffect(snapshot);
        snapshot->setGraphicsEffect(effect);
        snapshot->show();
        snapshot->raise();
        fade = new QPropertyAnimation(effect, "opacity", snapshot);
        fade->setDuration(kThemeAnimationMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(QEasingCurve::Linear);
        connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
    }

    QApplication::setPalette(theme.palette());
    QApplication::setPalette(theme.menuPalette(), "QMenu");
    const bool scaleChanged = setWindowTextScale();
    if (QApplication::font() != font || QApplication::font().families() != font.families()) {
        QApplication::setFont(font);
        // Existing widgets do not all re-resolve their font from a new application font by
        // themselves (children keep the old families); tell each one, so every text changes now.
        QEvent fontChange(QEvent::ApplicationFontChange);
        for (QWidget* w : QApplication::allWidgets())
            QCoreApplication::sendEvent(w, &fontChange);
    }
    if (styleSheet != m_appliedStyleSheet) {
        setApplicationStyleSheet(styleSheet);
        m_appliedStyleSheet = styleSheet;
    }
    // Texts sized in logical pixels: widget fonts set through `setScaledFont`, and painters that
    // ask `TextScale` when they paint; only this window's, another root keeps its own.
    if (scaleChanged) reapplyScaledFonts(window());
    if (fade) {
        fade->start();
        fade->setCurrentTime(int(std::min<qint64>(changing.elapsed(), kThemeAnimationMs)));
    }
}

bool KalmoVessaApp::setWindowTextScale() {
    // The scale lives on the window this view is shown in (its own, or the host's once it is
    // attached there), where every widget of it, and every dialog and menu it opens, finds it.
    QWidget* w = window();
    const double previousScale = TextScale::of(w);
    TextScale::setOf(w, m_container.read(fontSettingsProvider).state().textScale);
    return TextScale::of(w) != previousScale;
}

bool KalmoVessaApp::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) {
        if (setWindowTextScale()) reapplyScaledFonts(window());
        if (parentWidget()) WindowPlacement::attach(window(), m_container.read(sharedPreferencesProvider));
    }
    return handled;
}

void KalmoVessaApp::applyLocale() {
    const std::optional<QLocale> chosen = m_container.read(localeProvider).getLocale();
    const QLocale locale = chosen.value_or(QLocale::system());
    QLocale::setDefault(locale);
    setLocale(locale);

    // Qt's own texts (standard dialogs, context menus of text fields) follow the texts' language.
    const bool zh = m_container.read(stringsProvider).value().isZh();
    if (zh && !m_qtTranslator) {
        auto translator = new QTranslator(this);
        if (translator->load(QStringLiteral("qtbase_zh_CN"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator);
            m_qtTranslator = translator;
        } else {
            qWarning().noquote() << "[Locale] Qt Chinese translations not found in"
                                 << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
            delete translator;
        }
    } else if (!zh && m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator);
        delete m_qtTranslator;
        m_qtTranslator = nullptr;
    }
}

void KalmoVessaApp::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) return;
    checkTimeBasedTheme();
    auto& sync = m_container.read(syncProvider);
    const auto& s = sync.state();
    if (s.isLoggedIn && s.hasPasscode && !s.isSyncing) {
        fireAndForget([](SyncNotifier* n) -> QCoro::Task<> { co_await n->syncNow(); }(&sync));
    }
    m_container.read(pomodoroProvider).checkTimer();
}

} // namespace kv
