/*
 * Publishes the fruit classes' fields under fixed names and fills each new bowl with the same
 * contents. A tOrange makes its own tSimples, so the bowl's constructor sets just the orange's
 * name and colour.
 */
#include "app/fruit_models.h"

K_REFLECT(tSimples) {
    published("aString", &tSimples::FaString);
    published("aInt", &tSimples::FaInt);
}

K_REFLECT(tApple) {
    published("name", &tApple::Fname);
    published("color", &tApple::Fcolor);
}

K_REFLECT(tOrange) {
    published("name", &tOrange::Fname);
    published("color", &tOrange::Fcolor);
    published("simples", &tOrange::Fsimples);
}

K_REFLECT(tMango) {
    published("name", &tMango::Fname);
    published("color", &tMango::Fcolor);
}

K_REFLECT(tFruitBowl) {
    published("Apple", &tFruitBowl::FApple);
    published("Orange", &tFruitBowl::fOrange);
    published("Mango", &tFruitBowl::FMango);
    published("appleList", &tFruitBowl::FappleList);
}

tOrange::tOrange() : Fsimples(KNew<tSimples>()) {
    Fsimples->FaString = "String value";
    Fsimples->FaInt = 10;
}

tFruitBowl::tFruitBowl() {
    FApple = KNew<tApple>();
    FApple->Fname = "Orchard Apple";
    // Colours keep red in the low byte, then green, then blue: 255 is 0x0000FF, 16711680 is
    // 0xFF0000 and 65535 is 0x00FFFF, red and green together.
    FApple->Fcolor = 255;
    fOrange = std::make_unique<tOrange>();
    fOrange->Fname = "Orchard Blue Orange";
    fOrange->Fcolor = 16711680;
    FMango = std::make_unique<tMango>();
    FMango->Fname = "Orchard mango";
    FMango->Fcolor = 65535;
    FappleList = std::make_unique<KObjectList<tApple>>();
    for (int i = 1; i <= 10; ++i) {
        tApple* apple = FappleList->Add(KNew<tApple>());
        // Numbered from 1, so the names run from apple1 to apple10.
        apple->Fname = "apple" + std::to_string(i);
        apple->Fcolor = 32768;
    }
}
