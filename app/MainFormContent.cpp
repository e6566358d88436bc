// The content boxes of the filter panels and the preview of pictures found by content.
#include "app/Colors.h"
#include "app/Fonts.h"
#include "app/MainForm.h"
#include "app/PanelButton.h"
#include "app/PictureBox.h"
#include "detect/ContentPreview.h"
#include <QCheckBox>

namespace vx {

namespace {

QCheckBox* MakeContentBox(PanelButton* panel, const char* name)
{
    auto* box = new QCheckBox(QStringLiteral("中身でも判定する"), panel);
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
    // Left of the close button, on the row below the extension boxes.
    box->setGeometry(16, 208, 225, 17);
    box->setChecked(false);
    return box;
}

} // namespace

void TForm1::BuildContentBoxes()
{
    cbMovContent = MakeContentBox(pFilter1, "cbMovContent");
    cbImgContent = MakeContentBox(pFilter2, "cbImgContent");
}

void TForm1::PreviewContent(const std::string& root, const std::string& folder,
                            const std::string& name, ContentType type)
{
    vx::PreviewContent(*this, root, folder, name, type, Image2->size());
}

} // namespace vx
