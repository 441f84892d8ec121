// ProgressPanel: a label, a bar and a cancel button in one row.
#include "progresspanel.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace OrvelMail {

ProgressPanel::ProgressPanel(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_cancel(new QPushButton(i18nc("@action:button", "Cancel"), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel);
    m_bar->setMaximumWidth(200);
    m_cancel->setObjectName(QStringLiteral("cancelTask"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The function may end the task at once, which clears it.
        const std::function<void()> cancel = m_cancelFunction;
        if (cancel) {
            m_cancel->setEnabled(false);
            m_label->setText(i18nc("@info:status", "Cancelling…"));
            cancel();
        }
    });
    hide();
}

void ProgressPanel::begin(const QString &text, const std::function<void()> &cancel)
{
    m_cancelFunction = cancel;
    m_label->setText(text);
    m_bar->setRange(0, 0);
    m_cancel->setEnabled(bool(cancel));
    m_busy = true;
    show();
}

void ProgressPanel::setProgress(qint64 value, qint64 total)
{
    // The bar counts in int: large amounts (bytes of a big mbox) are scaled.
    int shift = 0;
    while ((total >> shift) > std::numeric_limits<int>::max()) {
        ++shift;
    }
    const int max = int(std::max<qint64>(0, total) >> shift);
    m_bar->setRange(0, max);
    m_bar->setValue(max > 0 ? int(std::clamp<qint64>(value, 0, total) >> shift) : 0);
}

void ProgressPanel::setText(const QString &text)
{
    m_label->setText(text);
}

void ProgressPanel::end()
{
    m_cancelFunction = nullptr;
    m_busy = false;
    hide();
}

bool ProgressPanel::isBusy() const
{
    return m_busy;
}

QPushButton *ProgressPanel::cancelButton() const
{
    return m_cancel;
}

} // namespace OrvelMail
