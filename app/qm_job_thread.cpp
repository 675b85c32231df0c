#include "qm_job_thread.h"

void QmJobWorker::run() {
    if (m_logic != nullptr) m_logic->RunJob(*this);
    // Nothing else runs on the thread: its event loop ends with the job, and wait() returns.
    QThread::currentThread()->quit();
}

QmJobThread::QmJobThread() {
    qRegisterMetaType<MainFormLogic::FileOutcome>();
    m_thread.setObjectName(QStringLiteral("nivlo job"));
    m_worker.moveToThread(&m_thread);
    // Called on the new thread as it starts, where the worker lives.
    QObject::connect(&m_thread, &QThread::started, &m_worker, &QmJobWorker::run, Qt::DirectConnection);
}

QmJobThread::~QmJobThread() {
    // The owner has stopped the job; a thread still ending must not be destroyed under it.
    wait();
}

void QmJobThread::start(MainFormLogic& logic) {
    // The job before has returned (the logic waits for it before starting another).
    m_thread.wait();
    m_worker.set_logic(&logic);
    m_thread.start();
}

void QmJobThread::wait() {
    m_thread.wait();
}
