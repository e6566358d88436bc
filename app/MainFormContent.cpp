// The content and look boxes of the filter panels, and the preview of pictures found by
// content.
#include "app/Colors.h"
#include "app/Fonts.h"
#include "app/MainForm.h"
#include "app/PanelButton.h"
#include "app/PictureBox.h"
#include "detect/ContentPreview.h"
#include <QCheckBox>

namespace vx {

namespace {

// Left of the close button, below the extension boxes.
QCheckBox* MakeOptionBox(PanelButton* panel, const char* name, const QString& caption, int y)
{
    auto* box = new QCheckBox(caption, panel);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(DesignFont(16, true));
    // Like the filter boxes: the panel's text colour, the style's own when disabled.
    QPalette p = box->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, SystemWindowText());
        p.setColor(g, QPalette::Text, SystemWindowText());
        p.setColor(g, QPalette::ButtonText, SystemWindowText());
    }
    box->setPalette(p);
    box->setGeometry(16, y, 225, 17);
    box->setChecked(false);
    return box;
}

} // namespace

void TForm1::BuildContentBoxes()
{
    const QString content = QStringLiteral("中身でも判定する");
    cbMovContent = MakeOptionBox(pFilter1, "cbMovContent", content, 208);
    cbImgContent = MakeOptionBox(pFilter2, "cbImgContent", content, 208);
}

void TForm1::BuildLookBoxes()
{
    const QString look = QStringLiteral("成人向けに見えるものだけ");
    cbMovLook = MakeOptionBox(pFilter1, "cbMovLook", look, 232);
    cbImgLook = MakeOptionBox(pFilter2, "cbImgLook", look, 232);
}

void TForm1::PreviewContent(const std::string& root, const std::string& folder,
                            const std::string& name, ContentType type)
{
    vx::PreviewContent(*this, root, folder, name, type, Image2->size());
}

} // namespace vx
