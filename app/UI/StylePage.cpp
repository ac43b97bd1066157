#include "app/UI/StylePage.hpp"

#include "app/Support/Permissions.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Text/SmartCleaner.hpp"
#include "app/UI/CheatsheetWindow.hpp"
#include "app/UI/SettingsFormSwap.hpp"
#include "app/UI/FormText.hpp"
#include "platform/Defaults.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace wendlow {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* caption(const std::string& text, QWidget* parent) { return formCaption(text, parent); }

bool flag(const char* key, bool fallback) {
    auto v = platform::Defaults::standard().object(key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

SmartStatusRow currentStatus() {
    if (StylePage::smartStatus) return StylePage::smartStatus();
    const SmartCleaner::Status status = SmartCleaner::status();
    return {static_cast<SmartStatusRow::Case>(status.kind), status.detail(), SmartCleaner::costNote()};
}

}  // namespace

StylePage::StylePage(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setObjectName("stylePage");
    statusTimer_ = new QTimer(this);
    statusTimer_->setInterval(5000);
    connect(statusTimer_, &QTimer::timeout, this, [this] {
        const auto s = currentStatus();
        if (s.headline() + s.text() != statusKey_) rebuild();
    });
    statusTimer_->start();
    rebuild();
    // Changes are announced on the main queue; the page takes them on its own thread.
    defaultsChanged_ = platform::Defaults::standard().didChange.subscribe([this](const std::string&) {
        QMetaObject::invokeMethod(this, [this] { followStored(); }, Qt::QueuedConnection);
    });
}

StylePage::~StylePage() { defaultsChanged_.reset(); }

std::string StylePage::storedSignature() {
    const auto s = StylePreview::Settings::fromDefaults();
    std::string out = toString(s.style.casing) + "|" + toString(s.style.punctuation) + "|" + toString(s.style.tone) +
                      "|" + (s.smart ? "1" : "0") + (s.signOff ? "1" : "0") + "|" + s.signOffText + "|";
    for (const char* key : {Prefs::Key::removeFillers, Prefs::Key::fixStutters, Prefs::Key::numbersAsDigits,
                            Prefs::Key::pauseParagraphs, Prefs::Key::voiceCommands})
        out += flag(key, true) ? "1" : "0";
    return out;
}

void StylePage::followStored() {
    refreshPreview();
    if (storedSignature() == shown_ || rebuildPending_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        rebuildPending_ = false;
        rebuild();
    });
}

QString StylePage::previewText() const { return preview_ ? preview_->text() : QString(); }

QWidget* StylePage::control(const QString& name) const {
    return content_ ? content_->findChild<QWidget*>(name) : nullptr;
}

void StylePage::refreshPreview() {
    if (preview_) preview_->setText(q(StylePreview::text(StylePreview::Settings::fromDefaults())));
}

void StylePage::rebuild() {
    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    auto later = [this] { QTimer::singleShot(0, this, [this] { rebuild(); }); };
    auto group = [&](const QString& title) {
        auto* box = new QGroupBox(title, content);
        auto* form = new QVBoxLayout(box);
        page->addWidget(box);
        return form;
    };
    const auto settings = StylePreview::Settings::fromDefaults();

    // Preview
    auto* top = group(QString());
    top->setSpacing(6);
    top->addWidget(caption("You say", content));
    auto* sample = new QLabel(q("\u201C" + std::string(StylePreview::sample) + "\u201D"), content);
    sample->setWordWrap(true);
    sample->setForegroundRole(QPalette::PlaceholderText);
    top->addWidget(sample);
    top->addWidget(caption("You get", content));
    preview_ = new QLabel(content);
    preview_->setObjectName("You get");
    preview_->setWordWrap(true);
    top->addWidget(preview_);

    // A segmented choice among the cases of a style enumeration.
    auto segmented = [&](QVBoxLayout* form, const QString& name, const char* key, const std::string& current,
                         const std::vector<std::pair<const char*, const char*>>& options, bool enabled) {
        auto* row = new QWidget(content);
        row->setObjectName(name);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* buttons = new QButtonGroup(row);
        for (const auto& [value, label] : options) {
            auto* b = new QPushButton(QString::fromUtf8(label), row);
            b->setObjectName(QString::fromUtf8(value));
            b->setCheckable(true);
            b->setChecked(current == value);
            b->setEnabled(enabled);
            buttons->addButton(b);
            std::string v = value;
            connect(b, &QPushButton::clicked, this, [key, v, later] {
                platform::Defaults::standard().set(key, v);
                later();
            });
            h->addWidget(b);
        }
        h->addStretch();
        form->addWidget(row);
    };
    auto sw = [&](QVBoxLayout* form, const QString& title, const char* key, bool fallback, const std::string& text) {
        auto* box = new QCheckBox(title, content);
        box->setObjectName(title);
        box->setChecked(flag(key, fallback));
        connect(box, &QCheckBox::toggled, this, [key, later](bool on) {
            platform::Defaults::standard().set(key, on);
            later();
        });
        form->addWidget(box);
        if (!text.empty()) form->addWidget(caption(text, content));
    };

    segmented(group("Casing"), "Casing", Prefs::Key::casing, toString(settings.style.casing),
              {{"sentence", "Sentence case"}, {"lowercase", "all lowercase"}, {"asSpoken", "Leave as recognised"}}, true);
    auto* punct = group("Punctuation");
    segmented(punct, "Punctuation", Prefs::Key::punctuation, toString(settings.style.punctuation),
              {{"full", "Full"}, {"light", "Light"}, {"none", "None"}}, true);
    punct->addWidget(caption(StyleTexts::punctuation(settings.style.punctuation), content));

    auto* cleanup = group("Cleanup");
    sw(cleanup, "Remove filler words", Prefs::Key::removeFillers, true,
       "um, uh, hmm. \u201Clike\u201D and \u201Cso\u201D are left alone because they're often real words.");
    sw(cleanup, "Fix stutters", Prefs::Key::fixStutters, true,
       "\u201Cthe the\u201D becomes \u201Cthe\u201D. Repeats for emphasis like \u201Cvery very\u201D or \u201Cno no\u201D are "
       "always kept. Turn off to keep every repeat.");
    sw(cleanup, "Numbers as digits", Prefs::Key::numbersAsDigits, true,
       "\u201Ctwenty twenty four\u201D becomes 2024, \u201Cfive dollars fifty\u201D becomes $5.50. Small numbers stay as "
       "words.");
    sw(cleanup, "Paragraph after a pause", Prefs::Key::pauseParagraphs, true,
       "Finish a sentence, pause a second, and the next one starts a new paragraph.");

    auto* spoken = group("Spoken commands");
    sw(spoken, "Voice commands", Prefs::Key::voiceCommands, true,
       "Say \u201Cnew line\u201D, \u201Cnew paragraph\u201D, \u201Cbullet \u2026\u201D, or \u201Cnumber one \u2026, number "
       "two \u2026\u201D to shape the text.");
    auto* cheats = new QPushButton("What you can say", content);
    cheats->setFlat(true);
    cheats->setStyleSheet("QPushButton { color: palette(link); border: none; text-align: left; }");
    connect(cheats, &QPushButton::clicked, this, [] { CheatsheetWindow::show(); });
    spoken->addWidget(cheats);

    auto* smart = group("Smart cleanup");
    sw(smart, "Smart cleanup", Prefs::Key::smartCleanup, false,
       "Fixes false starts and self-corrections with the on-device language model, on this computer. Never adds anything. It does add a "
       "moment per dictation while the model runs; off if you'd rather have the words instantly.");
    const SmartStatusRow status = currentStatus();
    statusKey_ = status.headline() + status.text();
    auto* statusRow = new QWidget(content);
    auto* statusH = new QHBoxLayout(statusRow);
    statusH->setContentsMargins(0, 0, 0, 0);
    statusH->setSpacing(8);
    auto* dot = new QLabel("\u25CF", statusRow);
    dot->setStyleSheet(status.green() ? "color: green;" : "color: orange;");
    statusH->addWidget(dot, 0, Qt::AlignTop);
    auto* statusColumn = new QVBoxLayout;
    statusColumn->setSpacing(3);
    auto* headline = new QLabel(q(status.headline()), statusRow);
    headline->setObjectName("statusHeadline");
    statusColumn->addWidget(headline);
    statusColumn->addWidget(caption(status.text(), statusRow));
    if (status.settingsButton()) {
        auto* open = new QPushButton("Open the language model settings", statusRow);
        open->setFlat(true);
        connect(open, &QPushButton::clicked, this,
                [] { Permissions::open(Permissions::siriPane); });
        statusColumn->addWidget(open);
    }
    statusH->addLayout(statusColumn, 1);
    smart->addWidget(statusRow);

    auto* tone = group("Tone");
    segmented(tone, "Tone", Prefs::Key::tone, toString(settings.style.tone),
              {{"natural", "As spoken"}, {"casual", "Casual"}, {"formal", "Formal"}}, settings.smart);
    tone->addWidget(caption(StyleTexts::tone(settings.smart, settings.style.tone), content));

    auto* signOff = group("Sign-off");
    sw(signOff, "Add a note after each dictation", Prefs::Key::signOff, false,
       "For places where spelling gets judged, like a coding assistant or a ticket queue: a fixed line on the end of "
       "everything you dictate, so the reader knows it was spoken.");
    if (settings.signOff) {
        auto* note = new QLineEdit(q(settings.signOffText), content);
        note->setObjectName("Note");
        note->setPlaceholderText(Prefs::defaultSignOffText);
        connect(note, &QLineEdit::textEdited, this, [this](const QString& text) {
            platform::Defaults::standard().set(Prefs::Key::signOffText, text.toStdString());
            shown_ = storedSignature();  // the field already shows it: no rebuild under the typing
            refreshPreview();
        });
        signOff->addWidget(note);
    }
    page->addStretch();

    refreshPreview();
    shown_ = storedSignature();
    content_ = content;
    swapFormContent(*this, content);
}

}  // namespace wendlow
