/* What a door station does at its entrance: it enrols a resident's finger at its fingerprint module, recognises the
 * finger when it comes back, and reads an IC card at its reader. */
#include <kel/card_reader.h>
#include <kel/fingerprint.h>

#include <stdio.h>

/* Takes the finger twice, merges the two into one template, and stores it where the module finds room.
 * Gives the index that the template is stored under, or -1. */
static int enrol(QX_PAL_FingerPrint *finger)
{
    puts("Place the finger on the sensor, twice.");
    for (uint32_t buffer = 1; buffer <= 2; ++buffer) {
        if (finger->collect(finger, buffer) != 0)
            return -1;
    }
    if (finger->compose(finger) != 0)
        return -1;
    FingerRecord record = {.data = NULL, .length = 0, .reserved = 0, .index = -1};
    const int result = finger->insert(finger, &record);
    /* -2: the module holds this finger already, under the index it gives. */
    if (result != 0 && result != -2)
        return -1;
    printf("finger enrolled under %d\n", (int)record.index);
    return (int)record.index;
}

/* Waits for a finger that the module knows. Gives its index, or -1. */
static int recognise(QX_PAL_FingerPrint *finger)
{
    puts("Place a finger to open the door.");
    FingerRecord record = {.data = NULL, .length = 0, .reserved = 0, .index = -1};
    if (finger->read(finger, &record) != 0)
        return -1;
    printf("finger %d recognised\n", (int)record.index);
    return (int)record.index;
}

static int fingerprint(void)
{
    if (!KEL_fingerGetCount()) {
        fputs("This board has no fingerprint module.\n", stderr);
        return 1;
    }
    const int desc = 0;
    QX_PAL_FingerPrint *finger = NULL;
    if (createFingerPrint(&desc, &finger) != 0) {
        fputs("The fingerprint module does not answer.\n", stderr);
        return 1;
    }
    const int enrolled = enrol(finger);
    const int status = enrolled >= 0 && recognise(finger) == enrolled ? 0 : 1;
    finger->release(finger);
    return status;
}

/* Reads one card, waiting until one is held to the reader. */
static int readCard(void)
{
    const ICCardDesc desc = {.index = 0};
    ICCard *reader = NULL;
    if (getICCardCount() < 1 || createICCard(&desc, &reader) != 0) {
        fputs("This board has no card reader.\n", stderr);
        return 1;
    }
    /* Without a micro-controller the reader cannot read. */
    if (!reader->readCard) {
        fputs("The card reader has no micro-controller to read through.\n", stderr);
        reader->release(reader);
        return 1;
    }
    puts("Hold a card to the reader.");
    ICCardNo card = {0};
    const int result = reader->readCard(reader, &card);
    if (result == 0)
        printf("card %s (%u digits)\n", card.text, card.length);
    reader->release(reader);
    return result == 0 ? 0 : 1;
}

int main(void)
{
    const int fingerStatus = fingerprint();
    const int cardStatus = readCard();
    return fingerStatus || cardStatus;
}
