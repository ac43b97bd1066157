#include "app/Capture/Shortcut.hpp"
#include "app/UI/WheelScrollsPage.hpp"
#include "app/UI/SettingsPage.hpp"

#include "app/Support/Brand.hpp"
#include "app/Support/Permissions.hpp"
#include "app/UI/CheatsheetWindow.hpp"
#include "app/UI/LegalNoticesView.hpp"
#include "app/UI/SettingsFormSwap.hpp"
#include "app/UI/MicMeter.hpp"
#include "app/UI/SettingsIndicator.hpp"
#include "app/UI/UpdatesRows.hpp"
#include "app/UI/ShortcutRecorder.hpp"
#include "app/UI/FormText.hpp"
#include "platform/Defaults.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace wendlow {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* caption(const std::string& text, QWidget* parent) { return formCaption(text, parent); }

QPushButton* link(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton { color: palette(link); border: none; padding: 0; text-align: left; }");
    b->setObjectName(title);
    return b;
}

QCheckBox* toggle(const QString& title, const char* key, QWidget* parent, std::function<void()> after = {}) {
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(title);
    box->setChecked(SettingsModel::boolean(key));
    QObject::connect(box, &QCheckBox::toggled, parent, [key, after](bool on) {
        SettingsModel::set(key, on);
        if (after) after();
    });
    return box;
}

// A picker over stored text values.
QComboBox* picker(const QString& name, const char* key, const std::vector<std::pair<const char*, const char*>>& rows,
                  QWidget* parent, std::function<void(const std::string&)> write = {}, std::function<void()> after = {}) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    letWheelScrollPage(combo);
    for (const auto& [value, label] : rows) combo->addItem(QString::fromUtf8(label), QString::fromUtf8(value));
    combo->setCurrentIndex(combo->findData(q(SettingsModel::text(key))));
    QObject::connect(combo, &QComboBox::activated, parent, [combo, key, write, after](int index) {
        const std::string value = combo->itemData(index).toString().toStdString();
        if (write) write(value);
        else SettingsModel::set(key, value);
        if (after) after();
    });
    return combo;
}

QFormLayout* section(const QString& title, QVBoxLayout* page, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    page->addWidget(group);
    return form;
}

}  // namespace

SettingsPage::SettingsPage(AppState& state, QWidget* parent, SettingsModel::Services services) : QScrollArea(parent) {
    if (!services.input) services.input = machineAudioInput();
    if (!services.loginItem) services.loginItem = std::make_shared<AutostartLoginItem>();
    if (!services.report) {
        services.report = [](AppState& s) {
            return diagnosticsReport ? diagnosticsReport(s) : Brand::name() + " " + Brand::version() + "\n";
        };
    }
    model_ = std::make_unique<SettingsModel>(state, std::move(services));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setObjectName("settingsPage");
    deviceTimer_ = new QTimer(this);
    deviceTimer_->setObjectName("deviceRefresh");
    deviceTimer_->setInterval(int(SettingsModel::deviceRefreshSeconds * 1000));
    connect(deviceTimer_, &QTimer::timeout, this, [this] {
        model_->refreshDevices();
        refreshInputRows();
    });
    deviceTimer_->start();
    rebuild();
    // Changes are announced on the main queue; the page takes them on its own thread.
    defaultsChanged_ = platform::Defaults::standard().didChange.subscribe([this](const std::string& key) {
        QMetaObject::invokeMethod(this, [this, key] { followStored(key); }, Qt::QueuedConnection);
    });
}

SettingsPage::~SettingsPage() { defaultsChanged_.reset(); }

LegalNoticesView* SettingsPage::legalNotices() const { return legal_.data(); }

void SettingsPage::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // The device list is read afresh each time the picker comes on screen.
    model_->refreshDevices();
    refreshInputRows();
}

namespace {

// The page's controls by the preference they show: toggles and pickers (by the stored text,
// or the number for "recordingDays").
struct ShownControl {
    const char* key;
    const char* control;
    enum class Kind { toggle, text, number } kind;
};
constexpr ShownControl shownControls[] = {
    {Prefs::Key::showMenuBarIcon, "Show in system tray", ShownControl::Kind::toggle},
    {Prefs::Key::trigger, "Hold to dictate", ShownControl::Kind::text},
    {Prefs::Key::triggerMode, "Trigger", ShownControl::Kind::text},
    {Prefs::Key::doubleTapLock, "Double-tap to keep listening", ShownControl::Kind::toggle},
    {Prefs::Key::inputDeviceUID, "Input", ShownControl::Kind::text},
    {Prefs::Key::pillLook, "Look", ShownControl::Kind::text},
    {Prefs::Key::pillShadow, "Shadow", ShownControl::Kind::text},
    {Prefs::Key::showPreview, "Show the text on the indicator", ShownControl::Kind::toggle},
    {Prefs::Key::keepRecordings, "Offer the audio", ShownControl::Kind::toggle},
    {Prefs::Key::recordingDays, "Keep recordings for", ShownControl::Kind::number},
    {Prefs::Key::insertion, "Insert text via", ShownControl::Kind::text},
    {Prefs::Key::leadingSpace, "Start with a space when pasting", ShownControl::Kind::toggle},
};

}  // namespace

bool SettingsPage::showsOtherThanStored(const std::string& key) const {
    for (const auto& c : shownControls) {
        if (key != c.key) continue;
        QWidget* w = control(c.control);
        switch (c.kind) {
            case ShownControl::Kind::toggle: {
                auto* box = qobject_cast<QCheckBox*>(w);
                // A toggle that is hidden now may have to show (or its caption change).
                return !box || box->isChecked() != SettingsModel::boolean(c.key);
            }
            case ShownControl::Kind::text: {
                auto* combo = qobject_cast<QComboBox*>(w);
                return !combo || combo->currentData().toString().toStdString() != SettingsModel::text(c.key) ||
                       combo->currentIndex() < 0;
            }
            case ShownControl::Kind::number: {
                auto* combo = qobject_cast<QComboBox*>(w);
                // Absent while "Offer the audio" is off: nothing to show.
                return combo && combo->currentData().toLongLong() != SettingsModel::integer(c.key);
            }
        }
    }
    return false;
}

void SettingsPage::followStored(const std::string& key) {
    // The grid, the swatches and the preview draw from the stored values.
    if (key.empty() || key == Prefs::Key::hudPosition || key == Prefs::Key::accent || key == Prefs::Key::pillLook ||
        key == Prefs::Key::pillShadow) {
        if (auto* grid = control("Position")) grid->update();
        if (auto* swatches = control("Accent")) swatches->update();
        if (preview_)
            preview_->set(SettingsModel::previewAccent(), SettingsModel::previewLook(), SettingsModel::previewShadow());
    }
    if (key == Prefs::Key::inputDeviceUID && meter_) meter_->setDeviceUID(SettingsModel::text(Prefs::Key::inputDeviceUID));
    bool stale = key.empty();
    if (!stale) stale = showsOtherThanStored(key);
    if (!stale || rebuildPending_) return;
    // A value stored elsewhere (or an unknown one) shows at once; the page's own writes
    // already match their controls and rebuild nothing here.
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        rebuildPending_ = false;
        rebuild();
    });
}

QWidget* SettingsPage::control(const QString& objectName) const {
    return content_ ? content_->findChild<QWidget*>(objectName) : nullptr;
}

void SettingsPage::refreshInputRows() {
    if (!input_) return;
    const std::string stored = SettingsModel::text(Prefs::Key::inputDeviceUID);
    input_->blockSignals(true);
    input_->clear();
    for (const auto& row : model_->inputRows()) input_->addItem(q(row.label), q(row.value));
    input_->setCurrentIndex(input_->findData(q(stored)));
    input_->blockSignals(false);
    if (micNote_) micNote_->setText(q(model_->micNote()));
}

void SettingsPage::rebuild() {
    // Rebuilt whenever a choice shows or hides rows.
    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    auto later = [this] { QTimer::singleShot(0, this, [this] { rebuild(); }); };

    // General
    auto* general = section("General", page, content);
    auto* login = new QCheckBox("Open at login", content);
    login->setObjectName("Open at login");
    login->setChecked(model_->launchAtLogin());
    connect(login, &QCheckBox::toggled, this, [this, login](bool on) {
        model_->setLaunchAtLogin(on);
        if (login->isChecked() != model_->launchAtLogin()) {
            login->blockSignals(true);
            login->setChecked(model_->launchAtLogin());
            login->blockSignals(false);
        }
    });
    general->addRow(login);
    general->addRow(toggle("Show in system tray", Prefs::Key::showMenuBarIcon, content, later));
    general->addRow(caption(SettingsModel::menuBarCaption(), content));

    // Dictating
    auto* dictating = section("Dictating", page, content);
    dictating->addRow("Hold to dictate",
                      picker("Hold to dictate", Prefs::Key::trigger, {{"fn", "🌐 Globe / Fn key"}, {"custom", "Custom shortcut"}},
                             content, [this](const std::string& v) { model_->setTrigger(v); }, later));
    if (SettingsModel::text(Prefs::Key::trigger) == "custom") {
        dictating->addRow("Shortcut", new ShortcutRecorder(content));
        dictating->addRow(caption("A lone modifier works best for holding: Right Super, Right Alt or Fn. Combos like "
                                  "Alt+Space work too.",
                                  content));
    } else if (!Shortcut::onKeyboard(Shortcut::globe().keyCode)) {
        auto* missing = caption(Shortcut::noGlobeKeyText, content);
        missing->setObjectName("noGlobeKey");
        dictating->addRow(missing);
    }
    dictating->addRow("Trigger", picker("Trigger", Prefs::Key::triggerMode,
                                        {{"hold", "Hold to talk"}, {"toggle", "Tap to start, tap to stop"}}, content, {}, later));
    if (SettingsModel::text(Prefs::Key::triggerMode) == "hold") {
        dictating->addRow(toggle("Double-tap to keep listening", Prefs::Key::doubleTapLock, content));
        dictating->addRow(caption(SettingsModel::doubleTapCaption(), content));
    } else {
        dictating->addRow(caption(SettingsModel::toggleModeCaption, content));
    }
    dictating->addRow(caption("How the text reads \u2014 numbers, paragraphs, spoken commands, cleanup \u2014 is under Style.",
                              content));

    // Microphone
    auto* mic = section("Microphone", page, content);
    input_ = new QComboBox(content);
    letWheelScrollPage(input_);
    input_->setObjectName("Input");
    micNote_ = caption(model_->micNote(), content);
    meter_ = new MicMeter(SettingsModel::text(Prefs::Key::inputDeviceUID), model_->inputPointer(), content);
    meter_->setObjectName("Level");
    connect(input_, &QComboBox::activated, this, [this](int index) {
        const std::string uid = input_->itemData(index).toString().toStdString();
        SettingsModel::set(Prefs::Key::inputDeviceUID, uid);
        meter_->setDeviceUID(uid);
        refreshInputRows();
    });
    mic->addRow("Input", input_);
    mic->addRow("Level", meter_);
    mic->addRow(micNote_);
    refreshInputRows();

    // Indicator
    auto* indicator = section("Indicator", page, content);
    preview_ = new PillPreview(content);
    preview_->setObjectName("Preview");
    auto updatePreview = [this] {
        preview_->set(SettingsModel::previewAccent(), SettingsModel::previewLook(), SettingsModel::previewShadow());
    };
    auto* grid = new PositionGrid(content);
    grid->setObjectName("Position");
    indicator->addRow("Position", grid);
    auto* look = picker("Look", Prefs::Key::pillLook, {{"glass", "Glass"}, {"dark", "Dark"}, {"black", "Black"}}, content,
                        {}, updatePreview);
    look->setFixedWidth(220);
    indicator->addRow("Look", look);
    auto* shadow = picker("Shadow", Prefs::Key::pillShadow, {{"none", "None"}, {"soft", "Soft"}, {"strong", "Strong"}},
                          content, {}, updatePreview);
    shadow->setFixedWidth(220);
    indicator->addRow("Shadow", shadow);
    auto* swatches = new AccentSwatches(content);
    swatches->setObjectName("Accent");
    swatches->onChange = updatePreview;
    indicator->addRow("Accent", swatches);
    indicator->addRow("Preview", preview_);
    updatePreview();

    // After each dictation
    auto* after = section("After each dictation", page, content);
    after->addRow(toggle("Show the text on the indicator", Prefs::Key::showPreview, content));
    after->addRow(toggle("Offer the audio", Prefs::Key::keepRecordings, content, later));
    after->addRow(caption("Keeps a small recording of each dictation and shows a Drag audio chip on the pill. Drag it, or a "
                          "row in Summary, into Signal, Slack or WhatsApp to send your voice instead of the words. "
                          "Stored only on this computer.",
                          content));
    if (SettingsModel::boolean(Prefs::Key::keepRecordings)) {
        auto* days = new QComboBox(content);
        letWheelScrollPage(days);
        days->setObjectName("Keep recordings for");
        for (const auto& [value, label] : {std::pair{1, "A day"}, {7, "A week"}, {30, "A month"}, {0, "Forever"}})
            days->addItem(label, value);
        days->setCurrentIndex(days->findData(int(SettingsModel::integer(Prefs::Key::recordingDays))));
        connect(days, &QComboBox::activated, this,
                [days](int i) { SettingsModel::set(Prefs::Key::recordingDays, (long long)days->itemData(i).toInt()); });
        after->addRow("Keep recordings for", days);
        after->addRow(caption("Older audio is deleted; the words stay in Summary. About 240 KB a minute of speech.", content));
    }

    // Advanced
    auto* advancedBox = new QGroupBox(content);
    auto* advancedLayout = new QVBoxLayout(advancedBox);
    auto* disclosure = new QToolButton(advancedBox);
    disclosure->setObjectName("Advanced");
    disclosure->setText("Advanced");
    disclosure->setCheckable(true);
    disclosure->setChecked(advanced_);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(advanced_ ? Qt::DownArrow : Qt::RightArrow);
    disclosure->setAutoRaise(true);
    advancedLayout->addWidget(disclosure);
    auto* inner = new QWidget(advancedBox);
    auto* innerForm = new QFormLayout(inner);
    innerForm->addRow("Insert text via", picker("Insert text via", Prefs::Key::insertion,
                                                {{"auto", "Accessibility, then paste"}, {"paste", "Always paste"}}, inner));
    innerForm->addRow(caption("Accessibility types straight into the field and reads the words before the cursor to get "
                              "spacing and capitals right. Pasting is the fallback for apps that don't expose their fields.",
                              inner));
    innerForm->addRow(toggle("Start with a space when pasting", Prefs::Key::leadingSpace, inner));
    innerForm->addRow(caption("Desktop apps add the space before pasted text themselves. Turn this on if a web app you use "
                              "doesn't.",
                              inner));
    const auto& speechModel = model_->services().speechModel;
    auto* modelName = new QLabel(speechModel.empty() ? QString("Parakeet TDT 0.6B v2 \u00B7 processor")
                                                     : QString::fromStdString(speechModel),
                                 inner);
    modelName->setObjectName("speechModel");
    modelName->setForegroundRole(QPalette::PlaceholderText);
    if (!model_->services().speechModelDetail.empty())
        modelName->setToolTip(QString::fromStdString(model_->services().speechModelDetail));
    innerForm->addRow("Speech model", modelName);
    inner->setVisible(advanced_);
    advancedLayout->addWidget(inner);
    connect(disclosure, &QToolButton::toggled, this, [this, inner, disclosure](bool open) {
        advanced_ = open;
        inner->setVisible(open);
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    page->addWidget(advancedBox);

    // About
    auto* about = section("About", page, content);
    UpdatesRows::Services updates;
    updates.updater = model_->services().updater;
    updates.configured = model_->services().updatesConfigured;
    updates.check = model_->services().checkForUpdates;
    about->addRow(new UpdatesRows(content, updates));
    auto* help = new QWidget(content);
    auto* helpRow = new QHBoxLayout(help);
    helpRow->setContentsMargins(0, 0, 0, 0);
    helpRow->setSpacing(12);
    auto* cheats = link("What you can say", help);
    connect(cheats, &QPushButton::clicked, this, [] { CheatsheetWindow::show(); });
    helpRow->addWidget(cheats);
    auto openLink = [this](QPushButton* b, const std::string& url) {
        connect(b, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(QUrl(q(url))); });
    };
    auto joined = [](std::string base, const char* part) {
        if (!base.ends_with("/")) base += "/";
        return base + part;
    };
    if (const auto& site = Brand::website()) {
        auto* changelog = link("Changelog", help);
        openLink(changelog, joined(*site, "changelog"));
        helpRow->addWidget(changelog);
        auto* online = link("Online help", help);
        openLink(online, joined(*site, "support"));
        helpRow->addWidget(online);
    }
    if (const auto& source = Brand::sourceURL()) {
        auto* code = link("Source code", help);
        openLink(code, *source);
        helpRow->addWidget(code);
    }
    auto* copy = link(model_->copiedDiagnostics() ? "Copied" : "Copy diagnostics", help);
    copy->setObjectName("Copy diagnostics");
    connect(copy, &QPushButton::clicked, this, [this] { model_->copyDiagnostics(); });
    helpRow->addWidget(copy);
    helpRow->addStretch();
    about->addRow("Help", help);
    auto* licence = new QWidget(content);
    auto* licenceColumn = new QVBoxLayout(licence);
    licenceColumn->setContentsMargins(0, 0, 0, 0);
    licenceColumn->setSpacing(2);
    auto* notice = new QLabel(q(Brand::legalNotice()), licence);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignRight);
    licenceColumn->addWidget(notice);
    auto* legal = link("Legal notices", licence);
    connect(legal, &QPushButton::clicked, this, [this] {
        if (legal_) return legal_->raise();
        // A sheet over the main window; closing it clears it.
        legal_ = new LegalNoticesView(window());
        legal_->setWindowModality(Qt::WindowModal);
        legal_->setAttribute(Qt::WA_DeleteOnClose);
        legal_->open();
    });
    licenceColumn->addWidget(legal, 0, Qt::AlignRight);
    about->addRow("License", licence);
    page->addStretch();

    model_->onChange = [copy, this] {
        copy->setText(model_->copiedDiagnostics() ? "Copied" : "Copy diagnostics");
    };

    content_ = content;
    swapFormContent(*this, content);
}

}  // namespace wendlow
