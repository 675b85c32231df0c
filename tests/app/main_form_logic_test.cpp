// The window logic both windows share, driven through a recording view: the start sequence, the
// enabling rules, the backup name, drops, the start button's flow with its texts, and batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_walk.h"
#include "main_form_logic.h"
#include "qm_f_data_module.h"
#include "temp_folder.h"
#include "texts.h"
#include "window_texts.h"

namespace {

namespace fs = std::filesystem;

// The controls as plain values; every call that shows something to the user is logged.
class RecordingView : public MainFormView {
  public:
    std::string file;
    std::string backup;
    // Several of these starting values (spaces, two of them, a ticked box, both fields enabled)
    // are the opposite of what FormShow() sets on a first run. A start sequence that forgot to set
    // one would therefore show up in the tests.
    bool spaces = true;
    int count = 2;
    bool ticked = true;
    bool space_enabled = true;
    bool backup_enabled = true;
    // A marker text: a test that still finds it knows that set_status() was never called.
    std::string status = "old status";
    std::vector<std::string> log;
    // Set by the owner: the view reports these changes the way a toolkit does.
    MainFormLogic* logic = nullptr;

    std::string file_name() const override { return file; }
    // The name is stored before the report, so FFile_txtChange() already reads the new one.
    // Assigning to file directly skips the report, which several tests do on purpose; with logic
    // null, as it is while the logic is being constructed, nothing is reported either.
    void set_file_name(const std::string& path) override {
        file = path;
        if (logic != nullptr) logic->FFile_txtChange();
    }
    std::string backup_name() const override { return backup; }
    void set_backup_name(const std::string& path) override { backup = path; }
    bool spaces_selected() const override { return spaces; }
    void select_tab() override {
        spaces = false;
        if (logic != nullptr) logic->FIndent_rgrpClick();
    }
    // The count goes in before the click is reported, so a handler that asks for space_count()
    // gets the new number and not the old one.
    void select_spaces(int n) override {
        spaces = true;
        count = n;
        if (logic != nullptr) logic->FIndent_rgrpClick();
    }
    bool keep_text = false;
    // Goes with the \r\n line ends in the expected bytes of the tests below.
    LineEnd line_end_choice = LineEnd::crlf;
    int blank = 0;
    bool attribute_breaks = false;
    bool keep_text_ticked() const override { return keep_text; }
    void set_keep_text_ticked(bool on) override { keep_text = on; }
    LineEnd line_end() const override { return line_end_choice; }
    void set_line_end(LineEnd choice) override { line_end_choice = choice; }
    int blank_lines() const override { return blank; }
    void set_blank_lines(int n) override { blank = n; }
    bool strict = false;
    bool strict_ticked() const override { return strict; }
    void set_strict_ticked(bool on) override { strict = on; }
    bool attribute_breaks_ticked() const override { return attribute_breaks; }
    void set_attribute_breaks_ticked(bool on) override { attribute_breaks = on; }
    // The left edge of 10 comes back in the settings test, as the sign that a window without a
    // usable stored place was left where it opened.
    nivlo::settings::WindowPlace place{10, 20, 426, 472};
    nivlo::settings::Values stored;
    nivlo::settings::WindowPlace window_place() const override { return place; }
    void set_window_place(const nivlo::settings::WindowPlace& p) override { place = p; }
    // Settings live in memory only. What one view saved has to be copied into another view's
    // stored field to play a restart.
    nivlo::settings::Values load_settings() override { return stored; }
    void save_settings(const nivlo::settings::Values& values) override { stored = values; }
    int space_count() const override { return count; }
    bool backup_ticked() const override { return ticked; }
    void set_backup_ticked(bool on) override { ticked = on; }
    void set_space_enabled(bool on) override { space_enabled = on; }
    void set_backup_name_enabled(bool on) override { backup_enabled = on; }
    void set_status(const std::string& text) override {
        status = text;
        log.push_back("status " + text);
    }
    void process_pending_events() override { log.push_back("paint"); }
    void show_message_box(const std::string& text) override { log.push_back("box " + text); }
    void show_error_box(const std::string& text) override { log.push_back("error box " + text); }
    // The tooltip is added in brackets only when there is one, so an emptied detail panel logs as
    // "detail " with the trailing blank. The expected logs below depend on that blank.
    void set_detail(const std::string& text, const std::string& tooltip) override {
        log.push_back("detail " + text + (tooltip.empty() ? "" : " (" + tooltip + ")"));
    }
    std::string pattern_text = "*.xml";
    bool subfolders = false;
    // The list's rows: path and result.
    std::vector<std::pair<std::string, std::string>> rows;
    std::string pattern() const override { return pattern_text; }
    void set_pattern(const std::string& text) override { pattern_text = text; }
    bool subfolders_ticked() const override { return subfolders; }
    void set_subfolders_ticked(bool on) override { subfolders = on; }
    void add_list_rows(const std::vector<std::string>& paths) override {
        for (const std::string& path : paths)
            rows.emplace_back(path, "");
    }
    void clear_list() override { rows.clear(); }
    // at() throws for a row that is not in the list, so a result reported for a wrong index fails
    // the test instead of writing past the end.
    void set_list_result(std::size_t row, const std::string& text) override { rows.at(row).second = text; }
    // Tasks the job's thread posted, run by run_posted() as the window's thread would.
    struct Lock {
        // Views are reset by assignment in the tables below; each keeps its own lock.
        Lock() = default;
        // A std::mutex can be neither copied nor assigned, so without these two the view could not
        // be reset with "view = RecordingView()". Declaring the copy constructor also suppresses
        // the implicit default one, which is why that is spelled out above.
        Lock(const Lock&) {}
        Lock& operator=(const Lock&) { return *this; }
        std::mutex mutex;
    } posted_lock;
    std::vector<std::function<void()>> posted;
    bool running = false;
    std::vector<int> progress;
    bool answer_yes = false;
    std::vector<std::string> questions;
    // May be called from the job's thread. The lock covers only the posted tasks; the other fields
    // have none, so they belong to the test's own thread and a task changes them only when
    // run_posted() runs it there.
    void post(std::function<void()> task) override {
        std::lock_guard<std::mutex> hold(posted_lock.mutex);
        posted.push_back(std::move(task));
    }
    void set_running(bool on) override { running = on; }
    void set_progress(int permille) override { progress.push_back(permille); }
    bool ask_yes_no(const std::string& text) override {
        questions.push_back(text);
        return answer_yes;
    }
    // The tasks are swapped out under the lock and run after it is released. A task that posts
    // again would otherwise lock the same mutex twice and hang. Whatever is posted during the run
    // waits for the next call.
    void run_posted() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> hold(posted_lock.mutex);
            tasks.swap(posted);
        }
        for (auto& task : tasks)
            task();
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const auto& row : rows)
            out.push_back(row.first);
        return out;
    }
};

// The job ends and what it posted runs.
void finish(MainFormLogic& logic, RecordingView& view) {
    // The order matters: run_posted() takes only what is queued at that moment, so running it
    // before the job has ended could miss the last reports and leave the window in its running
    // state.
    logic.WaitForJob();
    view.run_posted();
}

// A view's own way of running the job, as a toolkit's thread with queued signals does it: the
// job on a thread of the runner's, each report queued for the window's thread and noted.
class QueuedRunner final : public MainFormLogic::Runner, private MainFormLogic::Reports {
  public:
    // Destroying a std::thread that is still joinable ends the program, so the runner joins first,
    // also when a failed assertion leaves a test early.
    ~QueuedRunner() override { wait(); }
    void start(MainFormLogic& logic) override {
        ++starts;
        // Set before the thread exists, so the job's thread can read it without a lock.
        m_logic = &logic;
        // Reports is a private base, so *this converts to it only here, inside the class. An
        // earlier thread has to be joined before this line: assigning to a joinable std::thread
        // ends the program.
        m_thread = std::thread([this] { m_logic->RunJob(*this); });
    }
    // The check makes a second call harmless, and so also a call before any start. After the join
    // the thread is no longer joinable.
    void wait() override {
        if (m_thread.joinable()) m_thread.join();
    }
    // True from start() until wait() has joined, even if the job's function returned long before.
    // A false after a start therefore proves that someone waited for the thread.
    bool thread_running() const { return m_thread.joinable(); }
    // What the job reported so far, as "progress", "file N" and "done", in its order.
    std::vector<std::string> reported() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_reported;
    }
    // Runs the queued reports, as the window's thread would.
    void deliver() {
        // Takes the queue under the lock and runs it without, like the view's run_posted(). The
        // queued reports call into the logic given to start(), so that object must still be alive
        // here.
        std::vector<std::function<void()>> queued;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            queued.swap(m_queued);
        }
        for (auto& report : queued)
            report();
    }
    int starts = 0;

  private:
    void progress(int permille) override {
        queue("progress", [this, permille] { m_logic->ShowProgress(permille); });
    }
    void file_done(std::size_t index, const MainFormLogic::FileOutcome& outcome) override {
        // The outcome is captured by value because the report runs later, when the job's own
        // object may be gone.
        queue("file " + std::to_string(index), [this, index, outcome] { m_logic->FileDone(index, outcome); });
    }
    void job_done() override {
        queue("done", [this] { m_logic->JobDone(); });
    }
    // Called on the job's thread while the test may be reading, hence the lock. The list of names
    // is not cleared between jobs, so a second job's names would follow the first's.
    void queue(std::string name, std::function<void()> report) {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Successive progress reports read as one.
        if (name != "progress" || m_reported.empty() || m_reported.back() != name) m_reported.push_back(name);
        // Every report is queued, also a progress step whose name was folded into the one before.
        // Delivery therefore still hands each value to the view.
        m_queued.push_back(std::move(report));
    }

    MainFormLogic* m_logic = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_reported;
    std::vector<std::function<void()>> m_queued;
};

// googletest builds a new fixture for each test, so each starts with its own folder, view and job.
// Within a test the job object is shared by all logics made there, while tests that go through a
// table replace the view for each row.
class MainFormLogicTest : public ::testing::Test {
  protected:
    MainFormLogicTest() : m_folder(nivlo_test::make_temp_folder("nivlo-window")) {}
    ~MainFormLogicTest() override {
        // The overload with an error code reports a failed removal there instead of throwing,
        // since an exception leaving a destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        // In the system's own spelling, as the folder walk gives it ("\\" on Windows).
        const fs::path path = (m_folder / name).make_preferred();
        // Binary mode keeps \r\n and \n exactly as given. The stream is a temporary, so the file
        // is closed at the end of this statement and complete when a job opens it. Folders in the
        // name must exist already.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::string read(const std::string& path) {
        // A file that cannot be opened reads as an empty string, not as an error. Tests that care
        // whether a file exists ask fs::exists() instead.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string folder() const { return m_folder.string(); }

    RecordingView view;
    TFQmFDataModule job;

  private:
    fs::path m_folder;
};

// One argument goes into the file field, whether the file exists or not; two or more become list
// rows and leave the field empty. For "dir.v2/missing" the backup is "dir.v2/missing.bak": the dot
// in the folder's name does not count as the start of an extension.
TEST_F(MainFormLogicTest, StartSequenceTakesOnlyASingleArgument) {
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string file;
        std::string backup;
        std::vector<std::string> listed;
    };
    const Row rows[] = {
        {"no argument", {}, "", "", {}},
        {"one argument, not even existing", {"dir.v2/missing"}, "dir.v2/missing", "dir.v2/missing.bak", {}},
        {"two arguments make a list", {"a.xml", "b.xml"}, "", "", {"a.xml", "b.xml"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset also sets the view's logic pointer to null, so nothing is reported back until
        // it is set again below, after the construction.
        view = RecordingView();
        MainFormLogic logic(view, job, row.arguments);
        view.logic = &logic;
        logic.FormShow();
        EXPECT_FALSE(view.spaces);
        EXPECT_FALSE(view.space_enabled);
        EXPECT_FALSE(view.ticked);
        EXPECT_FALSE(view.backup_enabled);
        EXPECT_EQ(view.file, row.file);
        EXPECT_EQ(view.backup, row.backup);
        EXPECT_EQ(view.listed(), row.listed);
        EXPECT_EQ(view.pattern_text, nivlo::batch::kDefaultPattern);
        EXPECT_FALSE(view.subfolders);
        // No box, no job: at most the status panels emptied by a new file name.
        for (const std::string& entry : view.log)
            EXPECT_TRUE(entry == "status " || entry == "detail ") << entry;
    }
}

TEST_F(MainFormLogicTest, EnablingFollowsTheIndentChoiceAndTheCheckBox) {
    MainFormLogic logic(view, job, {});
    // The view starts enabled, so the first true alone would prove little. Going through false and
    // back to true shows both directions.
    for (bool spaces : {true, false, true}) {
        view.spaces = spaces;
        logic.FIndent_rgrpClick();
        EXPECT_EQ(view.space_enabled, spaces);
    }
    for (bool ticked : {false, true}) {
        view.ticked = ticked;
        logic.FBackup_chkClick();
        EXPECT_EQ(view.backup_enabled, ticked);
    }
}

TEST_F(MainFormLogicTest, IndentStringFromChoiceAndCount) {
    struct Row {
        bool spaces;
        int count;
        std::string indent;
    };
    // The count plays no part for a tab: 4 still gives one "\t". With spaces, 4 gives four blanks,
    // while 0 and -3 both give an empty string; a negative count must not reach a string length,
    // where it would turn into a huge number.
    const Row rows[] = {{false, 4, "\t"}, {true, 4, "    "}, {true, 0, ""}, {true, -3, ""}, {true, 1, " "}};
    MainFormLogic logic(view, job, {});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        view.spaces = row.spaces;
        view.count = row.count;
        EXPECT_EQ(logic.BuildIndentString(), row.indent);
    }
}

TEST_F(MainFormLogicTest, ANewFileNameReplacesTheBackupNameAndEmptiesTheStatus) {
    MainFormLogic logic(view, job, {});
    view.logic = &logic;
    view.backup = "typed by hand.xml";
    view.file = "";
    logic.FFile_txtChange();
    // Even an empty file name replaces a backup name typed by hand, and what remains is the bare
    // extension.
    EXPECT_EQ(view.backup, ".bak");
    EXPECT_EQ(view.status, "");
    // Here the change comes through set_file_name(), which reports to the logic; that is why the
    // view's pointer is set above. Only the extension after the last dot is exchanged, so
    // "data.v2" keeps its dot.
    logic.SetTargetFile("C:\\data.v2\\a.xml");
    EXPECT_EQ(view.file, "C:\\data.v2\\a.xml");
    EXPECT_EQ(view.backup, "C:\\data.v2\\a.bak");
}

TEST_F(MainFormLogicTest, OneDroppedFileFillsTheFieldAndMoreFillTheList) {
    const std::string first = write("first.xml", "<a/>");
    const std::string second = write("second.xml", "<b/>");
    // Does not match "*.xml" and so must be missing from every list a dropped folder gives.
    write("notes.txt", "x");
    fs::create_directories(fs::path(folder()) / "sub");
    // The upper-case extension shows that the pattern ignores case. The expected lists also fix
    // the order: a folder's own files come first, then those of its subfolders.
    const std::string deep = write("sub/deep.XML", "<c/>");
    struct Row {
        const char* name;
        std::vector<std::string> dropped;
        bool subfolders;
        std::string file;
        std::vector<std::string> listed;
    };
    const Row rows[] = {
        {"nothing", {}, false, "kept.xml", {}},
        {"a missing file", {folder() + "/gone.xml"}, false, "kept.xml", {}},
        {"one file: the field", {first}, false, first, {}},
        {"two files: the list, in the drop's order", {second, first}, false, "kept.xml", {second, first}},
        {"a folder: its matching files", {folder()}, false, "kept.xml", {first, second}},
        {"a folder with its subfolders", {folder()}, true, "kept.xml", {first, second, deep}},
        {"a file also found in its folder is listed once",
         {second, folder()},
         false,
         "kept.xml",
         {second, first}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view = RecordingView();
        view.file = "kept.xml";
        view.subfolders = row.subfolders;
        MainFormLogic logic(view, job, {});
        view.logic = &logic;
        logic.WMDropFiles(row.dropped);
        EXPECT_EQ(view.file, row.file);
        EXPECT_EQ(view.listed(), row.listed);
        // The logic's list and the view's rows must stay equal item by item, because results are
        // written by row index.
        EXPECT_EQ(logic.listed_files(), row.listed);
    }
}

TEST_F(MainFormLogicTest, BatchGoesOnPastAFailureAndSumsUp) {
    const std::string messy = "<r><a>x</a></r>";
    const std::string broken = "<r><a></r>";
    // What a re-indented file looks like here: a declaration in front, tabs, \r\n, and a line end
    // after the last tag. Fed in again it gives the same bytes, so c.xml counts as unchanged.
    const std::string done =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<r>\r\n\t<a>x</a>\r\n</r>\r\n";
    const std::string a = write("a.xml", messy);
    const std::string b = write("b.xml", broken);
    const std::string c = write("c.xml", done);
    // The name does not match the view's pattern, yet the file is processed: files chosen by hand
    // are not filtered.
    const std::string d = write("d.config", messy);
    const std::string gone = folder() + "/gone.xml";
    view.spaces = false;
    view.ticked = true;
    MainFormLogic logic(view, job, {});
    logic.FilesChosen({a, b, c, d, gone});
    logic.FStart_btnClick();
    // Holds without a race, because the start itself sets the running state on this thread, and
    // the job's end only reaches the view through run_posted().
    EXPECT_TRUE(view.running);
    finish(logic, view);
    EXPECT_FALSE(view.running);
    EXPECT_EQ(view.progress.back(), 1000);

    // One row for each file in the order chosen. In "<r><a></r>" the wrong end tag covers columns
    // 7 to 10, and the place given is its last character, hence column 10. A missing file has no
    // place, so its row ends with the reason.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {a, "整形しました"},
        {b, "異常終了  終了タグが一致しません (1 行 10 列)"},
        {c, "変更なし"},
        {d, "整形しました"},
        {gone, "異常終了  " + std::string(nivlo::text::kXmlFileNotFound)},
    };
    EXPECT_EQ(view.rows, rows);
    EXPECT_EQ(view.status, nivlo::text::kStatusFailed);
    EXPECT_EQ(view.log.back(), "paint");
    // a and d were re-indented, c was done already, b is broken and the last is missing: 2, 1 and
    // 2. The detail is the entry before the final paint.
    EXPECT_EQ(view.log[view.log.size() - 2], "detail 2 件整形、1 件変更なし、2 件エラー");
    // No box stops a batch; the failed file and the unchanged one are as they were, and only
    // the files rewritten have a backup, under their whole names.
    for (const std::string& entry : view.log)
        EXPECT_EQ(entry.find("box"), std::string::npos) << entry;
    EXPECT_EQ(read(a), done);
    EXPECT_EQ(read(b), broken);
    EXPECT_EQ(read(c), done);
    EXPECT_EQ(read(d), done);
    // A batch appends to the whole name, giving a.xml.bak, unlike the single file's field, where
    // .xml is replaced by .bak.
    EXPECT_EQ(read(a + ".bak"), messy);
    EXPECT_EQ(read(d + ".bak"), messy);
    EXPECT_FALSE(fs::exists(b + ".bak"));
    EXPECT_FALSE(fs::exists(c + ".bak"));

    // A second run finds everything done but the broken file; clearing empties list and status.
    logic.FStart_btnClick();
    finish(logic, view);
    // Now a and d also come out unchanged, which with c makes 3; the two errors stay.
    EXPECT_EQ(view.log[view.log.size() - 2], "detail 0 件整形、3 件変更なし、2 件エラー");
    logic.FClear_btnClick();
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.status, "");
    // With the list empty the start button is back to the one file in the field.
    view.file = b;
    // Emptied so that the index below counts from this start: busy status, empty detail, paint,
    // then the box at index 3. Unlike a batch, a single file does report its failure in a box.
    view.log.clear();
    logic.FStart_btnClick();
    finish(logic, view);
    ASSERT_GE(view.log.size(), 4u);
    EXPECT_EQ(view.log[3].rfind("error box ", 0), 0u) << view.log[3];
}

TEST_F(MainFormLogicTest, CancelLeavesTheFileInProgressAsItWasAndStartsNoOther) {
    // Large enough that the job is still reading it when the cancel comes.
    std::string large = "<r>";
    // Each round adds 8 bytes, so the file has about 3.2 million.
    for (int i = 0; i < 400000; ++i)
        large += "<a>x</a>";
    large += "</r>";
    const std::string big = write("big.xml", large);
    const std::string small = write("small.xml", "<r><a/></r>");
    view.ticked = true;
    MainFormLogic logic(view, job, {});
    // The large file must come first: the cancel then arrives while it is being worked on, and the
    // small one is never begun.
    logic.FilesChosen({big, small});
    logic.FStart_btnClick();
    // Clicks that reach the window while the job runs change nothing.
    logic.FStart_btnClick();
    logic.FClear_btnClick();
    logic.WMDropFiles({small, big});
    logic.FCancel_btnClick();
    finish(logic, view);

    // The interrupted file's row says that it was cancelled, the one not begun keeps an empty
    // result, and neither enters the three counts of the summary. The rows also show that the
    // clear and the drop during the job were ignored.
    const std::vector<std::pair<std::string, std::string>> rows = {{big, "中止しました"}, {small, ""}};
    EXPECT_EQ(view.rows, rows);
    EXPECT_EQ(view.status, nivlo::text::kStatusCancelled);
    EXPECT_EQ(view.log[view.log.size() - 2], "detail 0 件整形、0 件変更なし、0 件エラー");
    EXPECT_EQ(read(big), large);
    EXPECT_EQ(read(small), "<r><a/></r>");
    // No backup, no temporary file: the folder holds what it held.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.xml", "small.xml"}));
    EXPECT_FALSE(view.running);

    // The next start runs both to their end.
    logic.FStart_btnClick();
    finish(logic, view);
    EXPECT_EQ(view.rows[0].second, "整形しました");
    EXPECT_EQ(view.rows[1].second, "整形しました");
}

TEST_F(MainFormLogicTest, ClosingDuringAJobAsksFirst) {
    std::string large = "<r>";
    for (int i = 0; i < 400000; ++i)
        large += "<a>x</a>";
    large += "</r>";
    const std::string big = write("big.xml", large);
    MainFormLogic logic(view, job, {});
    // With no job running the window may close without a question.
    EXPECT_TRUE(logic.FormCloseQuery());
    EXPECT_TRUE(view.questions.empty());

    view.file = big;
    logic.FStart_btnClick();
    view.answer_yes = false;
    // A "no" keeps the window open and lets the job go on.
    EXPECT_FALSE(logic.FormCloseQuery());
    EXPECT_EQ(view.questions, std::vector<std::string>{std::string(nivlo::text::kCloseWhileRunning)});
    view.answer_yes = true;
    logic.FCancel_btnClick();
    // The question comes although the cancel was already requested, since the job's end has not
    // been delivered yet. There is no WaitForJob() here: the close itself has to wait for the job,
    // or the reports run next could be incomplete.
    EXPECT_TRUE(logic.FormCloseQuery());
    view.run_posted();
    EXPECT_EQ(read(big), large);
    EXPECT_EQ(view.status, nivlo::text::kStatusCancelled);
}

TEST_F(MainFormLogicTest, ARestartFindsTheSettingsOfTheLastRun) {
    view.logic = nullptr;
    view.spaces = true;
    view.count = 3;
    view.ticked = true;
    view.pattern_text = "*.xml;*.svg";
    view.subfolders = true;
    // A negative left edge is a valid place, for instance on a screen to the left of the main one,
    // and has to come back unchanged.
    view.place = {-5, 40, 700, 600};
    nivlo::settings::Values stored;
    {
        MainFormLogic logic(view, job, {});
        // Agreeing to close is also what saves the settings, into the view's stored field.
        EXPECT_TRUE(logic.FormCloseQuery());
        stored = view.stored;
    }
    RecordingView next;
    next.stored = stored;
    MainFormLogic logic(next, job, {});
    next.logic = &logic;
    // Reads the settings and sets the controls. Without them the indent would become a tab and the
    // box unticked, as the loop below shows, so the true values that follow can only come from the
    // store.
    logic.FormShow();
    EXPECT_TRUE(next.spaces);
    EXPECT_TRUE(next.space_enabled);
    EXPECT_EQ(next.count, 3);
    EXPECT_TRUE(next.ticked);
    EXPECT_TRUE(next.backup_enabled);
    EXPECT_EQ(next.pattern_text, "*.xml;*.svg");
    EXPECT_TRUE(next.subfolders);
    EXPECT_EQ(next.place.left, -5);
    EXPECT_EQ(next.place.width, 700);

    // Nothing stored, or nothing of use: the defaults, and the window where it opened.
    for (const nivlo::settings::Values& values :
         {nivlo::settings::Values{},
          nivlo::settings::Values{{"Settings/Indent", "many"}, {"Window/Left", "x"}}}) {
        // Starts with spaces and a ticked box, so the false values below were really set. A value
        // that is not a number, such as "many" or "x", counts as not stored.
        RecordingView fresh;
        fresh.stored = values;
        MainFormLogic first_run(fresh, job, {});
        fresh.logic = &first_run;
        first_run.FormShow();
        EXPECT_FALSE(fresh.spaces);
        EXPECT_FALSE(fresh.ticked);
        EXPECT_EQ(fresh.pattern_text, nivlo::batch::kDefaultPattern);
        EXPECT_EQ(fresh.place.left, 10);
    }
}

TEST_F(MainFormLogicTest, TheStrictChoiceRefusesWhatTheLenientReadingTakes) {
    // The bare "&" is the ninth character of the line, after "<r>", "<a>", "x" and a blank; the
    // strict reading names that place.
    const std::string input = "<r><a>x & y</a></r>";
    const std::string file = write("loose.xml", input);
    // A second file makes this a batch, so the result lands in a row and not in a box.
    const std::string other = write("other.xml", input);
    // Strict has to go first: it leaves the files alone, while the lenient pass rewrites them, and
    // the strict one would then no longer meet the loose input.
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict);
        view = RecordingView();
        view.strict = strict;
        MainFormLogic logic(view, job, {});
        logic.FilesChosen({file, other});
        logic.FStart_btnClick();
        finish(logic, view);
        ASSERT_EQ(view.rows.size(), 2u);
        if (strict) {
            EXPECT_EQ(view.rows[0].second.rfind("異常終了", 0), 0u) << view.rows[0].second;
            EXPECT_NE(view.rows[0].second.find("(1 行 9 列)"), std::string::npos) << view.rows[0].second;
            EXPECT_EQ(read(file), input);
            EXPECT_TRUE(logic.FormCloseQuery());
            EXPECT_EQ(view.stored.at("Settings/Strict"), "1");
        } else {
            EXPECT_EQ(view.rows[0].second, "整形しました");
            EXPECT_NE(read(file), input);
        }
    }
}

TEST_F(MainFormLogicTest, ResultAndSummaryTexts) {
    struct Row {
        bool ok, changed;
        std::string reason;
        std::int64_t line, column;
        std::string text;
    };
    const Row rows[] = {
        {true, true, "", 0, 0, "整形しました"},
        {true, false, "", 0, 0, "変更なし"},
        {false, false, "終了タグが一致しません", 3, 7, "異常終了  終了タグが一致しません (3 行 7 列)"},
        {false, false, "cannot open", 0, 0, "異常終了  cannot open"},
        {false, false, "", 0, 0, "異常終了"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(batch_result_text(row.ok, row.changed, row.reason, row.line, row.column), row.text);
    // The arguments are re-indented, unchanged and failed, in that order.
    EXPECT_EQ(batch_summary_text(12, 3, 1), "12 件整形、3 件変更なし、1 件エラー");
    struct Progress {
        std::size_t index, count;
        std::int64_t position, size;
        int permille;
    };
    // Files done plus the share of the current one, divided by the number of files: index 3 of 4
    // at 50 of 100 gives 3.5 / 4, so 875. A size of 0 adds no share, a position past the end is
    // held at 1000, and no files at all give 0 instead of a division by zero.
    const Progress steps[] = {{0, 1, 0, 100, 0},      {0, 1, 50, 100, 500}, {0, 4, 100, 100, 250},
                              {3, 4, 50, 100, 875},   {4, 4, 0, 0, 1000},   {1, 2, 0, 0, 500},
                              {0, 1, 150, 100, 1000}, {0, 0, 0, 0, 0}};
    for (const Progress& p : steps)
        EXPECT_EQ(job_permille(p.index, p.count, p.position, p.size), p.permille);
}

TEST_F(MainFormLogicTest, StartButtonFlowWithItsTexts) {
    const std::string messy = "<r><a>x</a></r>";
    const std::string good = write("good.xml", messy);
    const std::string bad = write("bad.xml", "<r><a></r>");
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> log;
    };
    const std::string not_found = "box " + std::string(nivlo::text::kXmlFileNotFound);
    const std::string busy = "status " + std::string(nivlo::text::kStatusBusy);
    // The rows build on each other: the fourth finds the file as the third left it. The busy
    // status, the emptied detail and a paint come before the job's result, and a second paint
    // closes the sequence. A name that is no file stops before any of that.
    const Row rows[] = {
        {"empty name: the box only", "", {not_found}},
        {"a folder: the box only", folder(), {not_found}},
        {"a good file: changed, and backed up",
         good,
         {busy, "detail ", "paint", "status " + std::string(nivlo::text::kStatusDone),
          "detail 変更あり (バックアップ: " + folder() + "/copy.bak)", "paint"}},
        {"the same file again: unchanged, and no backup made",
         good,
         {busy, "detail ", "paint", "status " + std::string(nivlo::text::kStatusDone), "detail 変更なし",
          "paint"}},
        {"a bad file: the job's box, then the failure and its place",
         bad,
         {busy, "detail ", "paint", "error box", "status " + std::string(nivlo::text::kStatusFailed),
          "detail 1 行 10 列", "paint"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view = RecordingView();
        view.file = row.file;
        view.spaces = false;
        view.ticked = true;
        // A single file's backup goes to the name in the field, whatever the file itself is
        // called.
        view.backup = folder() + "/copy.bak";
        MainFormLogic logic(view, job, {});
        logic.FStart_btnClick();
        // Also called for the rows where no job was started, so waiting without a job has to
        // return.
        finish(logic, view);
        std::vector<std::string> log = view.log;
        // The job's own message is its business; that it came, and when, is the window's.
        for (std::string& entry : log)
            if (entry.rfind("error box ", 0) == 0) entry = "error box";
        EXPECT_EQ(log, row.log);
        // A log with one entry means that only the box came, and then the old status must still
        // stand.
        if (row.log.size() == 1) {
            EXPECT_EQ(view.status, "old status");
        }
    }
    EXPECT_EQ(read(good), "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<r>\r\n\t<a>x</a>\r\n</r>\r\n");
    // Still the first input after the fourth row: an unchanged run must not overwrite the backup
    // with the text already re-indented.
    EXPECT_EQ(read(folder() + "/copy.bak"), messy);
}

TEST_F(MainFormLogicTest, AViewsOwnRunnerCarriesTheJobAndItsReports) {
    const std::string messy = "<r><a>x</a></r>";
    const std::string a = write("a.xml", messy);
    const std::string b = write("b.xml", "<r><a></r>");
    std::string large = "<r>";
    for (int i = 0; i < 400000; ++i)
        large += "<a>x</a>";
    large += "</r>";
    const std::string big = write("big.xml", large);
    // Declared before the logic, which keeps its address, so that it is destroyed after it.
    QueuedRunner runner;
    MainFormLogic logic(view, job, {}, &runner);

    // A batch: the reports in the files' order, nothing through the view's own post, and the
    // window's side only when they are delivered.
    logic.FilesChosen({a, b});
    logic.FStart_btnClick();
    EXPECT_EQ(runner.starts, 1);
    logic.WaitForJob();
    EXPECT_FALSE(runner.thread_running());
    const std::vector<std::string> reported = runner.reported();
    EXPECT_EQ(reported, (std::vector<std::string>{"progress", "file 0", "progress", "file 1", "done"}));
    EXPECT_TRUE(view.posted.empty());
    // The thread has ended, but for the logic the job runs until JobDone() is delivered. Until
    // then the rows stay empty too.
    EXPECT_TRUE(logic.running());
    EXPECT_EQ(view.rows[0].second, "");
    runner.deliver();
    EXPECT_FALSE(logic.running());
    EXPECT_FALSE(view.running);
    EXPECT_EQ(view.rows[0].second, "整形しました");
    EXPECT_EQ(view.rows[1].second, "異常終了  終了タグが一致しません (1 行 10 列)");
    // Progress may stand still but must not go back when the next file begins.
    EXPECT_TRUE(std::is_sorted(view.progress.begin(), view.progress.end()));
    EXPECT_EQ(view.progress.back(), 1000);

    // A cancel stops it in the large file, left as it was; closing meanwhile asks first, and
    // closes only once the runner's thread has ended.
    logic.FClear_btnClick();
    view.file = big;
    logic.FStart_btnClick();
    view.answer_yes = false;
    EXPECT_FALSE(logic.FormCloseQuery());
    EXPECT_TRUE(logic.running());
    logic.FCancel_btnClick();
    view.answer_yes = true;
    // A cancel does not spare the question while the end is undelivered, which makes two questions
    // in all. The true answer comes back only after the runner has joined its thread.
    EXPECT_TRUE(logic.FormCloseQuery());
    EXPECT_FALSE(runner.thread_running());
    EXPECT_EQ(view.questions.size(), 2u);
    // Reports left over from the closing are still carried out, and they bring the cancelled
    // status.
    runner.deliver();
    EXPECT_EQ(view.status, nivlo::text::kStatusCancelled);
    EXPECT_EQ(read(big), large);
    EXPECT_EQ(runner.starts, 2);
}

TEST_F(MainFormLogicTest, ABatchOfSeveralAtOnceGivesWhatOneAtATimeGives) {
    // Re-indented, broken, already done and missing files, mixed.
    const std::string done =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<r>\r\n\t<a>x</a>\r\n</r>\r\n";
    // The third pointer refers into done, which must therefore outlive the loop. The null stands
    // for a file that is named but never written.
    const char* const kinds[] = {"<r><a>x</a></r>", "<r><a></r>", done.c_str(), nullptr};
    std::vector<std::vector<std::pair<std::string, std::string>>> results;
    for (unsigned jobs : {1u, 4u}) {
        SCOPED_TRACE(jobs);
        std::vector<std::string> files;
        for (int i = 0; i < 40; ++i) {
            // The number of jobs is part of the name, so the second round works on new files and
            // not on those the first has already re-indented.
            const std::string name = "f" + std::to_string(jobs) + "-" + std::to_string(i) + ".xml";
            const char* bytes = kinds[i % std::size(kinds)];
            files.push_back(bytes ? write(name, bytes) : folder() + "/" + name);
        }
        view = RecordingView();
        view.ticked = false;
        view.spaces = false;
        QueuedRunner runner;
        MainFormLogic logic(view, job, {}, &runner);
        // Has to come before the start, which is when the batch begins its work.
        logic.SetBatchJobs(jobs);
        logic.FilesChosen(files);
        logic.FStart_btnClick();
        logic.WaitForJob();
        std::vector<std::string> files_reported;
        for (const std::string& report : runner.reported())
            if (report != "progress") files_reported.push_back(report);
        std::vector<std::string> in_order;
        for (std::size_t i = 0; i < files.size(); ++i)
            in_order.push_back("file " + std::to_string(i));
        in_order.push_back("done");
        // With four at once a later file may be finished first, but the reports must still come by
        // index, with "done" last.
        EXPECT_EQ(files_reported, in_order);
        runner.deliver();
        EXPECT_EQ(view.progress.back(), 1000);
        // 40 files in four kinds make 10 of each: 10 re-indented, 10 unchanged, and 20 errors from
        // the broken and the missing ones.
        EXPECT_EQ(view.log[view.log.size() - 2], "detail 10 件整形、10 件変更なし、20 件エラー");
        for (std::size_t i = 0; i < files.size(); ++i)
            if (kinds[i % std::size(kinds)] != nullptr) {
                EXPECT_EQ(read(files[i]), i % 4 == 1 ? "<r><a></r>" : done);
            }
        // The same rows but for the names' "f1-" and "f4-".
        std::vector<std::pair<std::string, std::string>> rows;
        // The prefix is three characters long, so "f4-17.xml" becomes "17.xml". This only works
        // while the number of jobs has one digit.
        for (const auto& row : view.rows)
            rows.emplace_back(fs::path(row.first).filename().string().substr(3), row.second);
        results.push_back(rows);
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST_F(MainFormLogicTest, ACancelStopsEveryFileOfABatchInProgress) {
    std::string large = "<r>";
    for (int i = 0; i < 400000; ++i)
        large += "<a>x</a>";
    large += "</r>";
    std::vector<std::string> files;
    // Twice as many files as run at once, each large, so that some are in progress and others not
    // begun when the cancel comes.
    for (int i = 0; i < 6; ++i)
        files.push_back(write("big" + std::to_string(i) + ".xml", large));
    view.ticked = true;
    QueuedRunner runner;
    MainFormLogic logic(view, job, {}, &runner);
    logic.SetBatchJobs(3);
    logic.FilesChosen(files);
    logic.FStart_btnClick();
    logic.FCancel_btnClick();
    logic.WaitForJob();
    runner.deliver();
    EXPECT_EQ(view.status, nivlo::text::kStatusCancelled);
    EXPECT_FALSE(view.running);
    // Each file is whole, either as it was or re-indented, as its row says; no backup or
    // temporary file is left beside one that was not re-indented.
    std::size_t stopped = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& result = view.rows[i].second;
        EXPECT_TRUE(result.empty() || result == nivlo::text::kResultCancelled || result == "整形しました")
            << result;
        // Adds 1 for a cancelled file and 0 otherwise. How many there are depends on timing, so
        // the test below asks only for at least one.
        stopped += result == nivlo::text::kResultCancelled;
        if (result != "整形しました") {
            EXPECT_EQ(read(files[i]), large);
            EXPECT_FALSE(fs::exists(files[i] + ".bak"));
        }
    }
    EXPECT_GE(stopped, 1u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder()))
        ++entries;
    std::size_t backups = 0;
    for (const auto& row : view.rows)
        backups += row.second == "整形しました";
    // The originals plus one backup for each re-indented file. A temporary file left behind would
    // make the count too high.
    EXPECT_EQ(entries, files.size() + backups);
}

TEST_F(MainFormLogicTest, AFileListedTwiceThroughALinkIsReindentedOnce) {
    const std::string messy = "<r><a>x</a></r>";
    const std::string file = write("a.xml", messy);
    const std::string link = folder() + "/link.xml";
    std::error_code error;
    // Creating links can be refused, for lack of rights or by the file system. The error code then
    // leads to a skipped test and not to an exception.
    fs::create_symlink(file, link, error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    view.ticked = true;
    view.spaces = false;
    QueuedRunner runner;
    MainFormLogic logic(view, job, {}, &runner);
    // Four at once would let both names be worked on together, although they lead to the same
    // bytes on disk. The expected rows require that they are taken one after the other.
    logic.SetBatchJobs(4);
    logic.FilesChosen({file, link});
    logic.FStart_btnClick();
    logic.WaitForJob();
    runner.deliver();
    // One after the other: the second finds the first's work done.
    const std::vector<std::pair<std::string, std::string>> rows = {{file, "整形しました"},
                                                                   {link, "変更なし"}};
    EXPECT_EQ(view.rows, rows);
    // The backup holds the first input, so the second pass did not replace it with re-indented
    // text.
    EXPECT_EQ(read(file + ".bak"), messy);
    EXPECT_FALSE(fs::exists(link + ".bak"));
}

} // namespace
