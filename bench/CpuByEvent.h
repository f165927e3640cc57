#pragma once

#include "BenchSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QHash>
#include <QMessageBox>
#include <QPaintEvent>
#include <algorithm>
#include <cstdio>

// Where the main thread's CPU goes, by what it was handling: each event the application delivers
// from the event loop is charged, whole, to its type and its receiver's class, and each painting
// inside it to the widget painted as well. Only while counting: naming and timing every event
// costs the program a fifth more CPU for each progress line, so runs that measure the program's
// own CPU are not counted, and the breakdown comes from runs of its own.
class CpuByEvent : public QApplication
{
public:
    using QApplication::QApplication;

    void setCounting(bool counting) { m_counting = counting; }
    // A benchmark's own timer, which the program does not have.
    void ignore(const QObject *receiver) { m_ignored = receiver; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_counting || receiver == m_ignored)
            return QApplication::notify(receiver, event);
        const bool outermost = m_depth == 0;
        const bool painting = event->type() == QEvent::Paint;
        if (!outermost && !painting)
            return deliver(receiver, event);
        // Named before: a deferred delete leaves no receiver to ask.
        QByteArray className = receiver->metaObject()->className();
        // A plain widget is named by what holds it: a view's viewport, a window's middle.
        if (className == "QWidget" && receiver->parent())
            className += QByteArray(" in ") + receiver->parent()->metaObject()->className();
        const QByteArray what = className + ' ' + eventName(event->type());
        const double before = threadCpuNanoseconds() / 1e6;
        const bool handled = deliver(receiver, event);
        const double spent = threadCpuNanoseconds() / 1e6 - before;
        if (outermost) {
            m_outer[what] += spent;
            ++m_outerCount[what];
        }
        if (painting) {
            m_painting[className] += spent;
            ++m_paintingCount[className];
            const QRect area = static_cast<QPaintEvent *>(event)->region().boundingRect();
            m_paintedArea[className] += double(area.width()) * area.height();
        }
        return handled;
    }

    void reset()
    {
        m_outer.clear();
        m_painting.clear();
        m_outerCount.clear();
        m_paintingCount.clear();
        m_paintedArea.clear();
    }

    void print(int runs) const
    {
        std::printf("  main thread per run, by event (ms):");
        printTop(m_outer, m_outerCount, runs);
        std::printf("  painting per run, by widget (ms):");
        printTop(m_painting, m_paintingCount, runs);
        std::printf("  area painted per paint, by widget (pixels):");
        for (auto it = m_paintedArea.begin(); it != m_paintedArea.end(); ++it) {
            if (m_painting.value(it.key()) / runs >= 1)
                std::printf(" %s %.0f;", it.key().constData(),
                            it.value() / std::max(1, m_paintingCount.value(it.key())));
        }
        std::printf("\n");
    }

private:
    bool deliver(QObject *receiver, QEvent *event)
    {
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        return handled;
    }

    static QByteArray eventName(QEvent::Type type)
    {
        switch (type) {
        case QEvent::Timer:
            return "Timer";
        case QEvent::MetaCall:
            return "MetaCall";
        case QEvent::UpdateRequest:
            return "UpdateRequest";
        case QEvent::Paint:
            return "Paint";
        case QEvent::Show:
            return "Show";
        default:
            return QByteArray::number(int(type));
        }
    }

    static void printTop(const QHash<QByteArray, double> &spent,
                         const QHash<QByteArray, int> &counts, int runs)
    {
        QList<std::pair<double, QByteArray>> sorted;
        for (auto it = spent.begin(); it != spent.end(); ++it)
            sorted.append({it.value() / runs, it.key()});
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        for (qsizetype i = 0; i < std::min<qsizetype>(8, sorted.size()); ++i)
            std::printf(" %s %.2f (%.1f times);", sorted[i].second.constData(), sorted[i].first,
                        double(counts.value(sorted[i].second)) / runs);
        std::printf("\n");
    }

    bool m_counting = false;
    const QObject *m_ignored = nullptr;
    int m_depth = 0;
    QHash<QByteArray, double> m_outer;
    QHash<QByteArray, double> m_painting;
    QHash<QByteArray, int> m_outerCount;
    QHash<QByteArray, int> m_paintingCount;
    QHash<QByteArray, double> m_paintedArea;
};

// Answers the finish alert when it shows: a poller would wake the program a hundred times a
// second and count as the program's own CPU.
class AlertOnShow : public QObject
{
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (auto *box = qobject_cast<QMessageBox *>(object);
            box && event->type() == QEvent::Show && !box->buttons().isEmpty())
            QMetaObject::invokeMethod(box->buttons().first(), &QAbstractButton::click,
                                      Qt::QueuedConnection);
        return false;
    }
};
