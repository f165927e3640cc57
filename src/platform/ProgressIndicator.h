#pragma once

#include "HumanRate.h"

#include <QImage>
#include <QPixmap>
#include <QProgressBar>
#include <QRegion>
#include <QStyleOptionProgressBar>
#include <functional>

// A progress bar that takes a percentage as a double: 45.2 shows as 45.2, and a value outside
// 0..100 is clamped rather than ignored. Its text, always shown, is the percentage and, when
// set, a detail after it: "45.2% – 98.35 fps". It takes every value at once (doubleValue), and
// shows the latest, bar and text together, at most ten times a second (HumanRate): painting it
// for every chunk of a flood cost more than the rest of the chunk's way to the screen. It is
// shown when something painted with it asks (showIfDue), and by itself a second after a change.
//
// It looks as the style draws a bar, but the style's drawing of the groove and the filled part
// (over a millisecond a time in Fusion, most of it antialiased outlines) is kept in pixmaps: a
// new value is put together from them, and only the text is drawn anew.
class ProgressIndicator : public QProgressBar
{
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget *parent = nullptr);

    void setIndeterminate(bool on);
    void setDoubleValue(double percent);
    // The latest value set; the bar shows it within a second.
    double doubleValue() const { return m_value; }
    void displayIfNeeded();
    // Shows what was set now when a tenth of a second has passed since the last showing, so
    // that it is painted in the same pass as whatever else changed with it; otherwise it shows
    // when that tenth is up.
    void showIfDue();
    void setDetailText(const QString &detail);
    // The latest detail set; text() shows it within a second.
    QString detailText() const { return m_detail; }

    // The percentage that the text shows: "45.2%".
    QString percentText() const { return m_shownPercent; }
    QString text() const override { return m_shownText; }

    // The style's own drawing of the bar (groove, filled part and text) at this value, and the
    // bar's: the two must look the same.
    QImage styleDrawing(int value);
    QImage drawing(int value);

signals:
    // The text shown has changed; whatever repeats it (a window title) follows from here.
    void textShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showLatest();
    // What moving the fill's end from one place to another (in device pixels), with this text,
    // paints anew.
    QRegion changedArea(int fromEnd, int toEnd, const QString &text);
    // The filled part's width in device pixels for a value, as the style works it out.
    int filledWidth(int value);
    // The groove and the filled part at this value, without the text.
    QPixmap background(const QStyleOptionProgressBar &option);
    // Draws the groove and the filled part from the kept pieces, when they give this value.
    bool drawComposed(QPainter &painter, const QStyleOptionProgressBar &option);
    QPixmap styleBackground(QStyleOptionProgressBar option, int value) const;
    bool composes(const QStyleOptionProgressBar &option);
    // The pieces at the filled part's end (in device pixels), on a painter or put together.
    void drawPieces(QPainter &painter, const QPointF &origin, int end) const;
    QImage composed(int end) const;
    void drawBar(QPainter &painter, QStyleOptionProgressBar option);
    QRect labelRect(const QStyleOptionProgressBar &option);
    // The bar at this value, drawn by draw on the window's colour.
    QImage pictureAt(int value,
                     const std::function<void(QPainter &, const QStyleOptionProgressBar &)> &draw);
    void forgetDrawings();

    static constexpr int stepsPerPercent = 10;
    // Longer than the log holds a progress line, so that the bar waits to be painted with it.
    static constexpr int latestMilliseconds = 1000;
    double m_value = 0;
    QString m_detail;
    QString m_shownPercent;
    QString m_shownText;
    // The shown text's width, measured when it was shown; QWIDGETSIZE_MAX when it was not.
    int m_shownTextWidth = QWIDGETSIZE_MAX;
    HumanRate m_textRate;

    // Where the style puts the label, while the text does not move it, and for which rect.
    QRect m_labelRect;
    QRect m_labelRectFor;
    // The last background drawn, and for which value.
    QRect m_contents;
    QSize m_contentsFor;
    QPixmap m_background;
    int m_backgroundValue = -1;
    QPixmap m_emptyBackground;
    QPixmap m_fullBackground;
    // Pieces to put any other value together from, once a second value has been shown at this
    // size: the groove empty, and filled to a width where the end of the fill stands clear of
    // the groove's own ends. Only kept when the pieces gave exactly the style's drawing.
    enum class Composing { Unknown, Yes, No };
    Composing m_composing = Composing::Unknown;
    QImage m_empty;
    QImage m_filled;
    int m_filledWidth = 0;
};
