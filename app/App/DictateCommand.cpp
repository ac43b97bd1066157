#include "app/App/DictateCommand.hpp"

#include "CommandLine.hpp"

#include "app/App/ControllerSupport.hpp"
#include "app/App/DictationController.hpp"
#include "app/Engine/OstrelParakeetBackend.hpp"
#include "app/Engine/SpeechModelSource.hpp"
#include "app/Engine/ParakeetTranscriber.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/SystemLog.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>
#include <iostream>
#include <string>
#include <vector>

namespace wendlow {

namespace {

using Phase = AppState::Phase;

// The file stands in for the microphone: stopping the take hands over its samples.
struct FileRecorder final : RecorderPort {
    Recording take;
    void start() override {}
    Recording stop() override { return take; }
    void prewarm() override {}
};

struct NoHotkey final : HotkeyPort {
    void start() override {}
    void setActive(bool) override {}
};

// A text field that takes every text and keeps it.
struct PrintingInserter final : InserterPort {
    std::optional<std::string> text;
    std::optional<InsertTarget> captureTarget() override {
        InsertTarget t;
        t.pid = ::getpid();
        t.appName = "wendlow dictate";
        t.hasFocusedElement = true;
        return t;
    }
    bool hasTextTarget(const InsertTarget&) override { return true; }
    void insert(const std::string& s, const InsertTarget&, std::stop_token, std::function<void(InsertMethod)> done,
                std::function<void(std::exception_ptr)>) override {
        text = s;
        done(InsertMethod::accessibility);
    }
};

struct NoHistory final : HistoryPort {
    void add(const Dictation&) override {}
    void attachAudio(const platform::Uuid&, const std::filesystem::path&) override {}
};

struct NoRecordings final : RecordingsPort {
    std::vector<float> tightened(const std::vector<float>& s, int) override { return s; }
    std::filesystem::path save(const std::vector<float>&, const platform::Uuid&) override {
        throw platform::Error("recordings are not kept by the dictate command");
    }
    std::string fileName(const std::string&) override { return "Voice note.m4a"; }
};

constexpr const char* dictateUsage =
    "usage: wendlow dictate FILE [--model-dir DIR]\n"
    "Runs an audio file through the whole dictation pipeline and prints the text.\n";

}  // namespace

int runDictate(const DictateOptions& options, std::shared_ptr<Transcriber> transcriber, std::ostream& out,
               std::ostream& err) {
    Prefs::registerDefaults();
    std::vector<float> samples;
    try {
        samples = ostrel::AudioConverter().resampleAudioFile(options.file);
    } catch (const std::exception& e) {
        err << "cannot read " << options.file.string() << ": " << e.what() << "\n";
        return 1;
    }
    if (!transcriber)
        transcriber = std::make_shared<ParakeetTranscriber>(makeParakeetBackend(options.modelDir));
    // The model is made ready before the take goes in: a first run may have to download it,
    // which takes longer than a dictation waits for the recogniser.
    try {
        transcriber->warm({});
    } catch (const std::exception& e) {
        // Some load failures name neither the file nor its folder (an unreadable vocabulary):
        // the user is told which model set it was.
        std::string message = e.what();
        if (options.modelDir && message.find(options.modelDir->string()) == std::string::npos)
            message += " (model set in " + options.modelDir->string() + ")";
        err << message << "\n";
        return 1;
    }

    // The clock outlives everything below, so that its timer thread never ends up holding its
    // last reference (a timer that has just fired may still hold the pipeline, and with it the
    // controller, for a moment).
    auto clock = std::make_shared<platform::SteadyClock>();
    platform::ManualMainQueue main;
    AppState state(&main);
    // Work of this command runs on its own threads, joined before the queue goes away.
    platform::TaskPool pool(2);
    struct OwnPool final : Background {
        explicit OwnPool(platform::TaskPool& p) : pool(p) {}
        platform::TaskPool& pool;
        void run(std::function<void()> job) override { (void)pool.submit(std::move(job)); }
    };
    auto background = std::make_shared<OwnPool>(pool);
    auto recorder = std::make_shared<FileRecorder>();
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    recorder->take = Recording{std::move(samples), peak};
    auto inserter = std::make_shared<PrintingInserter>();

    DictationController::Ports ports;
    ports.hotkey = std::make_shared<NoHotkey>();
    ports.recorder = recorder;
    ports.transcriber = transcriber;
    ports.inserter = inserter;
    ports.history = std::make_shared<NoHistory>();
    ports.recordings = std::make_shared<NoRecordings>();
    ports.stages = CleanupStages::standard();
    DictationController::Environment env;
    env.main = &main;
    env.background = background;
    env.clock = clock;
    auto controller = DictationController::create(state, std::move(ports), std::move(env));

    controller->warm();
    controller->startHandsFree();
    controller->stopHandsFree();
    // Runs until the take leaves listening and processing and its outcome is known.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    auto over = [&] {
        const Phase& p = state.phase.get();
        if (p.is<Phase::Listening>() || p.is<Phase::Processing>()) return false;
        return !p.is<Phase::Idle>() || inserter->text.has_value();
    };
    while (!over() && std::chrono::steady_clock::now() < deadline) main.drainWaiting(std::chrono::milliseconds(50));

    const Phase p = state.phase.get();
    int status = 1;
    if (inserter->text) {
        out << *inserter->text << "\n";
        status = 0;
    } else if (const auto* e = p.as<Phase::Error>()) {
        err << e->message << "\n";
    } else if (p.is<Phase::NotHeard>()) {
        err << "Nothing was heard in " << options.file.string() << ".\n";
    } else {
        err << "The dictation did not finish.\n";
    }
    controller.reset();
    // Let a timer that fired just now let go of what it holds, then run what it posted, so the
    // controller ends here while the queue and the state still exist. The pool's threads are
    // joined next.
    std::promise<void> idle;
    (void)clock->schedule(platform::Duration::zero(), [&idle] { idle.set_value(); });
    idle.get_future().wait();
    main.drain();
    return status;
}

int runDictateCommand(int argc, char** argv) {
    DictateOptions options;
    std::vector<std::string> files;
    cmdline::Command command("wendlow dictate", dictateUsage);
    command.path("--model-dir", options.modelDir, "a folder", "recognise with the Parakeet model set in DIR")
        .positionals("FILE", files, 1, "one audio file at a time", "the audio file");
    if (const auto status = command.parse(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr))
        return *status;
    if (files.empty()) return command.usageError(std::cerr, "give the audio FILE");
    options.file = files.front();
    // Without the option, the folder the application would take from its environment.
    if (!options.modelDir) options.modelDir = SpeechModelSource::fromArguments({}).folder;
    // The command tells its own outcome: the text on standard output, one line per problem
    // on standard error. The application's log lines stay in the system log.
    platform::SystemLog::shared().setEchoLevel(platform::SystemLog::Level::fault);
    return runDictate(options, nullptr, std::cout, std::cerr);
}

}  // namespace wendlow
