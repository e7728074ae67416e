// The wheel of a steering seat as the game's object manager draws it: the generated seat's
// skeleton gives the wheel its pivot and axis, every graphics frame turns it toward the steering
// angle at its rate, and the part batches draw its vertices through the seat's transform slot.
// Taking the seat out or closing the game leaves no entity and no slot behind.
#include "render/BatchManagerTestScene.h"

#include "../objects/PhysicsTestSupport.h"

#include "objects/client/GameObjectManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/Physics.h"
#include "objects/shapes/Shape.h"
#include "parts/driving/SteeringController.h"
#include "platform/peer/BitStream.h"
#include "plugin/MeshBatch.h"

#include <OgreHardwareVertexBuffer.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

const ItemUuid SteeringSeat = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");

// One vertex of a mesh batch as the part vertex program places it: its slot value split into the
// body's slot and the turned bone's, and its position in the world (bone slot first, then body).
struct DrawnVertex {
    int32_t bodySlot = 0;
    int32_t boneSlot = 0;
    btVector3 position;
};

btVector3 throughSlot(const TransformSlotTable& slots, int32_t slot, const btVector3& p) {
    const float* r = slots.getRows(slot);
    return btVector3(r[0] * p.x() + r[1] * p.y() + r[2] * p.z() + r[3],
                     r[4] * p.x() + r[5] * p.y() + r[6] * p.z() + r[7],
                     r[8] * p.x() + r[9] * p.y() + r[10] * p.z() + r[11]);
}

// Every vertex of every mesh batch, in batch order, by body slot.
std::map<int32_t, std::vector<DrawnVertex>> drawnVertices(const BatchManager& batches) {
    std::map<int32_t, std::vector<DrawnVertex>> out;
    for (const auto& [material, batch] : batches.getMeshBatches()) {
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        if (op.vertexData == nullptr || op.vertexData->vertexCount == 0) {
            continue;
        }
        Ogre::HardwareVertexBuffer& buffer = *op.vertexData->vertexBufferBinding->getBuffer(0);
        const size_t stride = op.vertexData->vertexDeclaration->getVertexSize(0);
        std::vector<unsigned char> bytes(buffer.getSizeInBytes());
        std::memcpy(bytes.data(), buffer.lock(Ogre::HardwareBuffer::HBL_READ_ONLY), bytes.size());
        buffer.unlock();
        for (size_t v = 0; v < op.vertexData->vertexCount; ++v) {
            float values[10];
            std::memcpy(values, bytes.data() + v * stride, sizeof values);
            const int32_t slotValue = int32_t(std::lround(values[8]));
            DrawnVertex vertex;
            vertex.boneSlot = slotValue / 4096;
            vertex.bodySlot = slotValue - vertex.boneSlot * 4096;
            vertex.position = btVector3(values[0], values[1], values[2]);
            if (vertex.boneSlot > 0) {
                vertex.position = throughSlot(batches.getSlots(), vertex.boneSlot, vertex.position);
            }
            vertex.position = throughSlot(batches.getSlots(), vertex.bodySlot, vertex.position);
            out[vertex.bodySlot].push_back(vertex);
        }
    }
    return out;
}

// The point turned by `angle` about the unit `axis` through `pivot`.
btVector3 turned(const btVector3& point, const btVector3& axis, const btVector3& pivot, float angle) {
    return pivot + (point - pivot).rotate(axis, angle);
}

class SteeringVisual : public BatchManagerTestScene {
protected:
    void SetUp() override {
        BatchManagerTestScene::SetUp();
        physics = makeAligned<Physics>();
        physics->initWithWorkers(1);
        manager = std::make_unique<GameObjectManager>(physics);
        manager->initialize();
        // The scene's batch manager, lent to the object manager as the running world does.
        manager->setGraphicsSink(std::shared_ptr<BatchManager>(batches.get(), [](BatchManager*) {}));
    }
    void TearDown() override {
        if (manager) {
            for (const auto& part : parts) {
                part->setController(nullptr);
            }
            manager->shutdown();
            manager.reset();
        }
        phystest::removeAllJointsAndBodies(*physics);
        physics->shutdown();
        BatchManagerTestScene::TearDown();
    }

    // A body of that id at the origin holding a part of the item at cell (4, 0, 0), turned a
    // quarter about z, with the item's controller when asked; the body is registered, the
    // controller last (as the network client and the server's creation do).
    std::shared_ptr<SteeringController> addBodyWithPart(int32_t bodyId, const ItemUuid& item,
                                                        bool controller) {
        auto body = makeAligned<StaticBody>(btTransform::getIdentity(), bodyId);
        body->init(body);
        auto part =
            makeAligned<ChildShape>(Vec3i{4, 0, 0}, Vec3i{0, 0, 1}, Vec3i{0, 1, 0},
                                    ShapeManager::getInstance()->createShape(item, 0xFF808080u), bodyId * 10);
        part->setSelf(part);
        body->addChildShape(part);
        body->setRevision(1);
        manager->addBody(body);
        manager->addChildShape(part);
        parts.push_back(part);
        if (!controller) {
            return nullptr;
        }
        auto steering = std::make_shared<SteeringController>();
        steering->init(steering);
        steering->setAuthoritative(false);
        steering->setChildShapeId(part->getId());
        part->setController(steering);
        EXPECT_TRUE(manager->addController(steering));
        return steering;
    }

    // The host's steer arriving with the seat's update (nobody seated).
    static void receiveSteer(SteeringController& seat, float steer) {
        BitStream update;
        update.write(uint32_t{0xFFFFFFFF});
        update.write(uint32_t{0xFFFFFFFF});
        update.write(uint32_t{0xFFFFFFFF});
        update.write(steer);
        update.write(0.0f);
        BitStream in(update.getData(), update.getNumberOfBytesUsed(), true);
        seat.deserializeUpdate(in);
    }

    // One frame of the object manager as the world runs it: the synchronise pass, then the
    // graphics before rendering.
    void frame(float dt) {
        manager->synchronizedUpdate(dt);
        manager->updateGraphics(dt);
    }

    std::shared_ptr<Physics> physics;
    std::unique_ptr<GameObjectManager> manager;
    std::vector<std::shared_ptr<ChildShape>> parts;
};

// The generated seat's skeleton gives the wheel its pivot (inside the part, in world units) and
// a unit axis. Steered full left, each frame turns the wheel by the lock times 4.2441 times the
// frame time until it reaches the lock, and never past it (nor past the centre on the way back
// in one long frame). Drawn, the seat's vertices outside the wheel stay where a seat without a
// controller has them, and the wheel's turn about the axis through the pivot, in the body.
TEST_F(SteeringVisual, TheWheelTurnsAtItsRateWithoutOvershootAndIsDrawnTurnedInItsBody) {
    const auto seat = addBodyWithPart(1, SteeringSeat, true);
    ASSERT_TRUE(seat);
    addBodyWithPart(2, SteeringSeat, false);
    const btVector3 axis = seat->getSteerAxis();
    const btVector3 pivot = seat->getPivot();
    EXPECT_NEAR(axis.length(), 1.0f, 1e-5f);
    EXPECT_GT(pivot.length(), 0.05f);
    const btVector3 half = parts[0]->getShape()->getHalfExtents();
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(std::abs(pivot[i]), half[i]) << "the pivot inside the part, axis " << i;
    }
    EXPECT_EQ(sceneObjects("Entity"), 0u);

    frame(0.016f);
    const int32_t wheelSlot = batches->getControllerSlot(manager->getControllerKey(seat->getId()));
    ASSERT_GE(wheelSlot, 7);
    const int32_t seatSlot = batches->getTransformSlot(1);
    const int32_t plainSlot = batches->getTransformSlot(2);
    // Where the part puts the wheel's axis and pivot in the body (the body at the origin).
    const btTransform partTransform = parts[0]->getLocalTransform();
    const btVector3 bodyAxis = partTransform.getBasis() * axis;
    const btVector3 bodyPivot = partTransform(pivot);

    const auto compare = [&](float angle) {
        SCOPED_TRACE(angle);
        const auto drawn = drawnVertices(*batches);
        ASSERT_EQ(drawn.count(seatSlot), 1u);
        ASSERT_EQ(drawn.count(plainSlot), 1u);
        const std::vector<DrawnVertex>& seatVertices = drawn.at(seatSlot);
        const std::vector<DrawnVertex>& plainVertices = drawn.at(plainSlot);
        ASSERT_EQ(seatVertices.size(), plainVertices.size());
        size_t wheelVertices = 0;
        for (size_t v = 0; v < seatVertices.size(); ++v) {
            EXPECT_EQ(plainVertices[v].boneSlot, 0);
            btVector3 expected = plainVertices[v].position;
            if (seatVertices[v].boneSlot != 0) {
                ASSERT_EQ(seatVertices[v].boneSlot, wheelSlot);
                ++wheelVertices;
                expected = turned(expected, bodyAxis, bodyPivot, -angle);
            }
            ASSERT_LT((seatVertices[v].position - expected).length(), 1e-4f)
                << "vertex " << v << " of " << seatVertices.size()
                << (seatVertices[v].boneSlot ? ", wheel" : "");
        }
        EXPECT_GT(wheelVertices, 32u);
        EXPECT_LT(wheelVertices, seatVertices.size());
    };
    ASSERT_NO_FATAL_FAILURE(compare(0.0f));

    const float lock = seat->getMaxSteerAngle();
    ASSERT_GT(lock, 0.1f);
    const float fullLockTime = 1.0f / SteeringController::WheelLocksPerSecond;
    receiveSteer(*seat, -1.0f);
    ASSERT_EQ(seat->getSteer(), -1.0f);
    const float dt = fullLockTime / 8.0f;
    for (int i = 1; i <= 10; ++i) {
        frame(dt);
        EXPECT_NEAR(seat->getVisualWheelAngle(), -std::min(float(i) / 8.0f, 1.0f) * lock, 1e-5f) << i;
        if (i == 4) {
            ASSERT_NO_FATAL_FAILURE(compare(seat->getVisualWheelAngle()));
        }
    }
    EXPECT_EQ(seat->getVisualWheelAngle(), -lock);
    ASSERT_NO_FATAL_FAILURE(compare(-lock));

    // Let go: back to the centre in one long frame, not past it.
    receiveSteer(*seat, 0.0f);
    frame(1.0f);
    EXPECT_EQ(seat->getVisualWheelAngle(), 0.0f);
    ASSERT_NO_FATAL_FAILURE(compare(0.0f));
}

// A steering controller on a part whose model has no wheel bones keeps no pivot or axis, and its
// part is drawn unturned whatever the steer.
TEST_F(SteeringVisual, APartWithoutTheWheelsBonesIsDrawnUnturned) {
    const auto seat = addBodyWithPart(1, BoxPart, true);
    ASSERT_TRUE(seat);
    EXPECT_EQ(seat->getSteerAxis(), btVector3(0, 0, 0));
    EXPECT_EQ(seat->getPivot(), btVector3(0, 0, 0));
    receiveSteer(*seat, 1.0f);
    frame(0.5f);
    const int32_t wheelSlot = batches->getControllerSlot(manager->getControllerKey(seat->getId()));
    ASSERT_GE(wheelSlot, 7);
    const btTransform partTransform = parts[0]->getLocalTransform();
    for (const btVector3& p : {btVector3(0, 0, 0), btVector3(1, 2, 3)}) {
        EXPECT_LT((throughSlot(batches->getSlots(), wheelSlot, p) - partTransform(p)).length(), 1e-5f);
    }
    EXPECT_EQ(sceneObjects("Entity"), 0u);
}

// The seat's visual goes with it: taking the seat out frees its slot, and so does closing the
// game with seats still registered; no entity of the part stays in the scene.
TEST_F(SteeringVisual, RemovingTheSeatOrClosingTheGameLeavesNoEntityOrSlot) {
    const auto first = addBodyWithPart(1, SteeringSeat, true);
    const auto second = addBodyWithPart(2, SteeringSeat, true);
    ASSERT_TRUE(first && second);
    frame(0.016f);
    const int32_t firstKey = manager->getControllerKey(first->getId());
    const int32_t secondKey = manager->getControllerKey(second->getId());
    ASSERT_GE(batches->getControllerSlot(firstKey), 7);
    ASSERT_GE(batches->getControllerSlot(secondKey), 7);
    EXPECT_EQ(sceneObjects("Entity"), 0u);

    const int32_t freed = batches->getControllerSlot(firstKey);
    parts[0]->setController(nullptr);
    ASSERT_TRUE(manager->removeController(first));
    EXPECT_EQ(batches->getControllerSlot(firstKey), -1);
    // The freed slot is the next one handed out.
    batches->addBody(99, at(0, 0, 0), proxyOf({}));
    EXPECT_EQ(batches->getTransformSlot(99), freed);
    batches->removeBody(99);
    frame(0.016f);

    manager->shutdown();
    EXPECT_EQ(batches->getControllerSlot(secondKey), -1);
    EXPECT_EQ(sceneObjects("Entity"), 0u);
}

} // namespace
