// The Qt window's job thread: the job runs in a worker object on a QThread of its own, and what it
// reports reaches the window's thread through queued signals.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QThread>

#include "main_form_logic.h"

Q_DECLARE_METATYPE(MainFormLogic::FileOutcome)

// Lives on the job's thread while a job runs; its signals are the job's reports.
class QmJobWorker : public QObject, public MainFormLogic::Reports {
    Q_OBJECT

  public:
    QmJobWorker() = default;
    // The job to run when the thread next starts.
    void set_logic(MainFormLogic* logic) { m_logic = logic; }

    void progress(int permille) override { emit progressed(permille); }
    void file_done(std::size_t index, const MainFormLogic::FileOutcome& outcome) override {
        emit file_finished(static_cast<quint64>(index), outcome);
    }
    void job_done() override { emit finished(); }

  public slots:
    // On the job's thread: the whole job, then the thread's end.
    void run();

  signals:
    void progressed(int permille);
    void file_finished(quint64 index, const MainFormLogic::FileOutcome& outcome);
    void finished();

  private:
    MainFormLogic* m_logic = nullptr;
};

// Runs each job of one window on its QThread. receiver: the object on the window's thread whose
// slots take the reports, connected by the owner to the worker's signals.
class QmJobThread final : public MainFormLogic::Runner {
  public:
    QmJobThread();
    ~QmJobThread() override;
    QmJobThread(const QmJobThread&) = delete;
    QmJobThread& operator=(const QmJobThread&) = delete;

    // Its signals, to connect to the window's thread with queued connections.
    const QmJobWorker* worker() const { return &m_worker; }

    void start(MainFormLogic& logic) override;
    void wait() override;

  private:
    QThread m_thread;
    QmJobWorker m_worker;
};
